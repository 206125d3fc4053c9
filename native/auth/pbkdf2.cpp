// The SHA-256 block function is OpenSSL's low-level one: it is the only way to reuse a
// keyed state per iteration without the per-call context copies of the EVP layer.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "auth/pbkdf2.hpp"

#include <openssl/sha.h>

#include <cstring>

#include "app/wipe.hpp"

namespace quorlen::auth {

namespace {

constexpr std::size_t kBlock = 64;

void store_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// A 64-byte block holding a 32-byte digest after one 64-byte key block: the padding of
// the second block of an HMAC inner or outer hash over 96 bytes in total.
void pad_digest_block(std::uint8_t* block) {
  std::memset(block + 32, 0, 32);
  block[32] = 0x80;
  block[62] = 0x03;  // 768 bits, big-endian in the last 8 bytes
  block[63] = 0x00;
}

}  // namespace

void pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                        std::uint32_t iterations, Pbkdf2Block& out) noexcept {
  std::uint8_t key[kBlock] = {};
  std::uint8_t pad[kBlock];
  SHA256_CTX inner;
  SHA256_CTX outer;
  SHA256_CTX work;
  std::uint8_t digest[32];
  std::uint8_t block[kBlock];
  std::uint32_t t[8];

  if (password.size() > kBlock) {
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
  } else {
    std::memcpy(key, password.data(), password.size());
  }
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, kBlock);

  // U1 = HMAC(salt || INT(1)).
  static constexpr std::uint8_t kIndex[4] = {0, 0, 0, 1};
  work = inner;
  SHA256_Update(&work, salt.data(), salt.size());
  SHA256_Update(&work, kIndex, sizeof kIndex);
  SHA256_Final(digest, &work);
  work = outer;
  SHA256_Update(&work, digest, sizeof digest);
  SHA256_Final(block, &work);
  pad_digest_block(block);
  for (int i = 0; i < 8; ++i)
    t[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};

  // Un = HMAC(Un-1): one compression from the keyed inner state, one from the outer.
  for (std::uint32_t n = 1; n < iterations; ++n) {
    std::memcpy(work.h, inner.h, sizeof work.h);
    SHA256_Transform(&work, block);
    for (int i = 0; i < 8; ++i) store_be32(block + 4 * i, work.h[i]);
    std::memcpy(work.h, outer.h, sizeof work.h);
    SHA256_Transform(&work, block);
    for (int i = 0; i < 8; ++i) {
      store_be32(block + 4 * i, work.h[i]);
      t[i] ^= work.h[i];
    }
  }
  for (int i = 0; i < 8; ++i) store_be32(out.data() + 4 * i, t[i]);

  app::wipe_memory(key, sizeof key);
  app::wipe_memory(pad, sizeof pad);
  app::wipe_memory(&inner, sizeof inner);
  app::wipe_memory(&outer, sizeof outer);
  app::wipe_memory(&work, sizeof work);
  app::wipe_memory(digest, sizeof digest);
  app::wipe_memory(block, sizeof block);
  app::wipe_memory(t, sizeof t);
}

}  // namespace quorlen::auth
