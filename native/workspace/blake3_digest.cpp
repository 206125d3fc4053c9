/*
 * Hashes a complete byte span in one pass with BLAKE3 and spells digests as hexadecimal text.
 */
#include "workspace/blake3_digest.hpp"

#include <blake3.h>

namespace quorlen::workspace {

Blake3Digest blake3_digest(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Blake3Digest out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

std::string blake3_hex(const Blake3Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High half first, and leading zeros stay: 0x05 gives "05", so the text is always twice the
    // digest's length.
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

}  // namespace quorlen::workspace
