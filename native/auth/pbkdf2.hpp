#pragma once
// PBKDF2 (RFC 8018) with HMAC-SHA-256 for one 32-byte block. The keyed inner and outer
// hash states are computed once, so each iteration costs two block compressions, and
// every intermediate (key block, keyed states, U and T) is wiped before returning.
#include <array>
#include <cstdint>
#include <string_view>

namespace quorlen::auth {

using Pbkdf2Block = std::array<std::uint8_t, 32>;

void pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                        std::uint32_t iterations, Pbkdf2Block& out) noexcept;

}  // namespace quorlen::auth
