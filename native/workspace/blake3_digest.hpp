#pragma once
// BLAKE3 (standard, unkeyed, 32-byte output) over byte spans, and its hexadecimal text.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quorlen::workspace {

using Blake3Digest = std::array<std::uint8_t, 32>;

Blake3Digest blake3_digest(std::span<const std::uint8_t> bytes);
// 64 lower-case hexadecimal characters.
std::string blake3_hex(const Blake3Digest& digest);

}  // namespace quorlen::workspace
