/*
 * Turns a user name and password into the proof sent in the password's place. The coroutine
 * refuses a bad length first, then runs the slow derivation on the blocking pool, so the awaiting
 * thread stays free. The salt is built from the normalized name, so the same pair gives the same
 * proof each time.
 */
#include "auth/password_proof.hpp"

#include "app/header_values.hpp"
#include "auth/pbkdf2.hpp"
#include "text/unicode.hpp"

namespace quorlen::auth {

std::string password_length_sentence(std::size_t maximum) {
  return "Password must be 6\u2013" + std::to_string(maximum) + " characters.";
}

std::optional<std::string> check_password_length(std::string_view password, bool is_new) {
  const std::size_t maximum = is_new ? kNewPasswordMax : kExistingPasswordMax;
  // The byte bound can refuse before the character limit does: 100 four-byte characters are 400
  // bytes, over 256, though an existing password may have 128.
  if (!text::is_valid_utf8(password) || password.size() > kPasswordMaxBytes)
    return password_length_sentence(maximum);
  const std::size_t count = text::scalar_count(password);
  if (count < 6 || count > maximum) return password_length_sentence(maximum);
  return std::nullopt;
}

std::string normalize_user_name(std::string_view username) {
  std::string out = text::trim_white_space(username);
  // Bytes of multi-byte UTF-8 characters lie outside A-Z, so non-ASCII letters keep their case.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

app::SecretString derive_password_proof(std::string_view username, std::string_view password) {
  std::string salt = kProofSaltPrefix + normalize_user_name(username);
  Pbkdf2Block derived{};
  pbkdf2_hmac_sha256(password, salt, kProofIterations, derived);
  app::SecretString proof(app::encode_base64url_unpadded(
      std::span<const std::uint8_t>(derived.data(), derived.size())));
  // The encoded proof decodes back to these bytes, so they are as secret as it is.
  app::wipe_memory(derived.data(), derived.size());
  return proof;
}

asio::awaitable<Result<app::SecretString>> password_proof_task(const app::CommandContext& context,
                                                               std::string username,
                                                               app::SecretString password,
                                                               bool is_new) {
  if (auto refused = check_password_length(password.str(), is_new)) {
    password.wipe();
    co_return fail(*refused);
  }
  // Mutable, because the job wipes the password it owns.
  auto derive = [username = std::move(username), password = std::move(password)]() mutable {
    app::SecretString proof = derive_password_proof(username, password.str());
    password.wipe();
    return proof;
  };
  auto job = co_await context.blocking(std::move(derive));
  if (!job) co_return fail(kProofTaskFailed);
  co_return std::move(*job);
}

}  // namespace quorlen::auth
