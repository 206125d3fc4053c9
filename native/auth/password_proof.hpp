#pragma once
// Password proofs: what the service receives in place of a password.
#include <asio.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_context.hpp"
#include "app/result.hpp"
#include "app/wipe.hpp"

namespace quorlen::auth {

inline constexpr const char* kProofSaltPrefix = "morlancitez:hashkeysq:r7:";
inline constexpr std::uint32_t kProofIterations = 600'000;
inline constexpr std::size_t kNewPasswordMax = 32;
inline constexpr std::size_t kExistingPasswordMax = 128;
inline constexpr std::size_t kPasswordMaxBytes = 256;
inline constexpr const char* kProofTaskFailed = "The password protection task failed.";

// "Password must be 6–N characters." (en dash).
std::string password_length_sentence(std::size_t maximum);
// The length rule in Unicode scalar values plus the 256-byte bound; nothing when it passes.
std::optional<std::string> check_password_length(std::string_view password, bool is_new);

// White space (the Unicode property) trimmed at both ends, then ASCII A-Z lowered.
std::string normalize_user_name(std::string_view username);
// The pure derivation: 43 characters of unpadded base64url.
app::SecretString derive_password_proof(std::string_view username, std::string_view password);

// Checks the length, then derives on the blocking pool. The password is wiped in every
// case; the user name is a copy the task owns.
asio::awaitable<Result<app::SecretString>> password_proof_task(const app::CommandContext& context,
                                                               std::string username,
                                                               app::SecretString password,
                                                               bool is_new);

}  // namespace quorlen::auth
