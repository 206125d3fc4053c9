#pragma once
// The stored session: one secret in the desktop's Secret Service (libsecret), under the
// attributes service and account. The session token is never written anywhere else.
#include <asio.hpp>
#include <optional>
#include <string>

#include "app/command_context.hpp"
#include "app/result.hpp"
#include "app/wipe.hpp"
#include "records/auth.hpp"

namespace quorlen::auth {

inline constexpr const char* kSessionService = "io.quorlen.editor.auth";
inline constexpr const char* kLegacySessionService = "io.tessavine.editor.auth";
inline constexpr const char* kSessionAccount = "session.v1";
// The longest token the store takes, counted as UTF-16 little-endian bytes so that a
// token any build can store is one every build can store.
inline constexpr std::size_t kMaxStoredTokenBytes = 2'560;

inline constexpr const char* kStorageTaskFailed = "The secure session storage task failed.";
inline constexpr const char* kStorageUnavailable =
    "The operating system's secure session storage is unavailable.";

// Bytes the token takes as UTF-16LE; nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16_byte_length(std::string_view utf8);

class SessionStore {
 public:
  SessionStore(std::string service = kSessionService,
               std::string legacy_service = kLegacySessionService,
               std::string account = kSessionAccount);

  // Blocking jobs: run them on the blocking pool only. Errors are the store's own detail;
  // the awaiting wrappers below turn them into the one sentence.
  Result<std::optional<app::SecretString>> load();
  // Wipes the token in every case; the error is kStorageUnavailable.
  Result<void> store(app::SecretString token);
  Result<void> remove();

 private:
  std::string service_;
  std::string legacy_service_;
  std::string account_;
};

// The awaited operations of the commands: each runs one job on the blocking pool.
asio::awaitable<Result<std::optional<app::SecretString>>> fetch_session_token(
    const app::CommandContext& context);
asio::awaitable<Result<void>> clear_session_token(const app::CommandContext& context);
// Stores the reply's token and yields its user; an error outcome passes through unchanged
// and nothing is stored.
asio::awaitable<Result<records::AuthUser>> save_session_token(
    const app::CommandContext& context, Result<records::DesktopAuthResponse> outcome);

}  // namespace quorlen::auth
