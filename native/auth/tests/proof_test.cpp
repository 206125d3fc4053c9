/*
 * Checks the steps that turn a user name and password into the proof sent at sign-in: the length
 * rule, the PBKDF2 derivation and the base64url text. The whole derivation is held to fixed
 * answers, while the PBKDF2 core is compared with OpenSSL's own. The functions are called directly
 * with plain values, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "app/header_values.hpp"
#include "auth/password_proof.hpp"
#include "auth/pbkdf2.hpp"

namespace quorlen::auth {
namespace {

// The first three rows share one proof because the name is trimmed and its ASCII letters lowered
// before use; the trimming takes tabs, newlines and the wide space U+3000. A name of blanks alone
// therefore equals the empty name, which still gives a proof.
TEST(PasswordProof, KnownAnswers) {
  struct Case {
    std::string username;
    std::string password;
    std::string proof;
  };
  const Case cases[] = {
      {"alice", "secret1", "KGT1N-oykx5_q0F7suDBZDDThVzJf5S8JZPBgoDLkZF"},
      {"  Alice\t", "secret1", "KGT1N-oykx5_q0F7suDBZDDThVzJf5S8JZPBgoDLkZF"},
      {"ALICE\n\u3000", "secret1", "KGT1N-oykx5_q0F7suDBZDDThVzJf5S8JZPBgoDLkZF"},
      {"", "secret1", "R-LqREK1Vvao3rI4kJaT9daBFaYEREKVaQj8lxEgsiN"},
      {" \t ", "secret1", "R-LqREK1Vvao3rI4kJaT9daBFaYEREKVaQj8lxEgsiN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(derive_password_proof(c.username, c.password).str(), c.proof) << c.username;
}

TEST(PasswordProof, NameAndPasswordRules) {
  const std::string base = derive_password_proof("alice", "secret1").str();
  // Inner spaces, non-ASCII case and the password's own spaces all count.
  EXPECT_NE(derive_password_proof("al ice", "secret1").str(), base);
  EXPECT_NE(derive_password_proof("alice", " secret1").str(), base);
  EXPECT_NE(derive_password_proof("\u00c9lan", "secret1").str(),
            derive_password_proof("\u00e9lan", "secret1").str());
  for (char c : base)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  // 43 characters are 32 bytes without padding: 256 bits at 6 bits a character is 42.7, rounded
  // up.
  EXPECT_EQ(base.size(), 43u);
}

TEST(PasswordProof, MatchesOpenSslPbkdf2ForLongKeysAndSalts) {
  // Keys above one SHA-256 block are hashed first; a long salt spans several blocks.
  const std::string password(200, 'p');
  // With PBKDF2's 4-byte block index the salt makes 154 bytes, which run over three 64-byte
  // SHA-256 blocks.
  const std::string salt(150, 's');
  // One iteration checks the first HMAC alone, two add a single chained round and its XOR, and
  // 1000 exercises the loop.
  for (std::uint32_t iterations : {1u, 2u, 1000u}) {
    Pbkdf2Block mine{};
    pbkdf2_hmac_sha256(password, salt, iterations, mine);
    unsigned char expected[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(), 32,
                      expected);
    EXPECT_EQ(0, std::memcmp(mine.data(), expected, 32)) << iterations;
  }
}

// The count is in units, not bytes: 85 euro signs are 255 bytes.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(PasswordProof, LengthTable) {
  const std::string new32 = "Password must be 6\u201332 characters.";
  const std::string old128 = "Password must be 6\u2013128 characters.";
  struct Case {
    std::string password;
    bool is_new;
    std::optional<std::string> refusal;
  };
  // Characters are code points: one emoji and five letters make 6 and pass, while with four
  // letters they make 5 and fail, though UTF-16 would count 6. Existing passwords also have a byte
  // ceiling: 64 emoji at 256 bytes pass, but 100 euro signs at 300 bytes are refused with the same
  // sentence. 33 letters are too long only for a new password.
  const Case cases[] = {
      {repeat("a", 5), true, new32},
      {repeat("a", 6), true, std::nullopt},
      {repeat("a", 5), false, old128},
      {repeat("a", 6), false, std::nullopt},
      {repeat("a", 32), true, std::nullopt},
      {repeat("a", 33), true, new32},
      {repeat("a", 33), false, std::nullopt},
      {repeat("a", 128), false, std::nullopt},
      {repeat("a", 129), false, old128},
      {repeat("\u20ac", 85), false, std::nullopt},          // 255 bytes
      {repeat("\u20ac", 100), false, old128},               // 300 bytes, 100 characters
      {repeat("\U0001F600", 64), false, std::nullopt},      // 256 bytes
      {repeat("\U0001F600", 65), false, old128},            // 260 bytes
      {"\U0001F600" + repeat("a", 5), true, std::nullopt},  // one character, four bytes
      {"\U0001F600" + repeat("a", 4), true, new32},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_password_length(c.password, c.is_new), c.refusal)
        << c.password.size() << " bytes, new=" << c.is_new;
  }
}

TEST(PasswordProof, Base64UrlWithoutPadding) {
  // The bytes are picked to produce values 62 and 63, where this alphabet has - and _ instead of +
  // and /. For example 0xfb is 111110 11, padded to 62 and 48, giving "-w". The lengths cover both
  // partial groups, which end without an equals sign.
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xfe, 0x00, 0x10};
  EXPECT_EQ(app::encode_base64url_unpadded(std::span<const std::uint8_t>(bytes, 0)), "");
  EXPECT_EQ(app::encode_base64url_unpadded(std::span<const std::uint8_t>(bytes, 1)), "-w");
  EXPECT_EQ(app::encode_base64url_unpadded(std::span<const std::uint8_t>(bytes, 2)), "-_8");
  EXPECT_EQ(app::encode_base64url_unpadded(std::span<const std::uint8_t>(bytes, 3)), "-__-");
  EXPECT_EQ(app::encode_base64url_unpadded(std::span<const std::uint8_t>(bytes, 5)), "-__-ABA");
}

}  // namespace
}  // namespace quorlen::auth
