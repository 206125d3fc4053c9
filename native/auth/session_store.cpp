/*
 * Keeps the session token in the Secret Service through libsecret, under a service and account
 * name. SessionStore does the blocking work: it opens the connection, then reads, writes or
 * deletes entries, and moves an entry from the legacy service name to the current one. The
 * coroutines below it run those methods through context.blocking and reduce their errors to fixed
 * sentences. A missing token is an empty optional, kept apart from a failure throughout.
 */
#include "auth/session_store.hpp"

#include <libsecret/secret.h>

#include <mutex>

#include "auth/auth_client.hpp"

namespace quorlen::auth {

namespace {

// Static, so the returned pointer stays valid for the life of the process. The null name ends the
// attribute list.
const SecretSchema* session_schema() {
  // Matched by attributes only, so an entry planted by another tool under the same
  // service and account is found as well.
  static const SecretSchema schema = {
      "io.quorlen.editor.Session",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The process-wide connection to the Secret Service, set up once on first use; a failed
// set-up is not retried for the life of the process.
Result<void> open_store() {
  static std::once_flag once;
  static bool ready = false;
  // Concurrent first callers wait here until the set-up ends, so reading ready afterwards needs no
  // lock.
  std::call_once(once, [] {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    ready = service != nullptr;
    // The service object is a process-wide singleton; keep our reference for good.
  });
  if (!ready) return fail("no credential store");
  return {};
}

// Takes ownership of the error: the message is copied before the free. A null error gives
// "failed", which write_entry relies on when a store is refused without details.
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "failed";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Read outcome: token, missing (nullopt), or failure.
Result<std::optional<app::SecretString>> read_entry(const std::string& service,
                                                    const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(session_schema(), nullptr, &error, "service",
                                              service.c_str(), "account", account.c_str(),
                                              nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return fail(take_error(error));
  }
  // No secret and no error means that no entry matched.
  if (secret == nullptr) return std::optional<app::SecretString>();
  app::SecretString token{std::string(secret)};
  secret_password_free(secret);  // wipes libsecret's copy
  // Only the validity check matters here; the length itself is not used.
  if (!utf16_byte_length(token.str())) return fail("the stored secret is not text");
  return std::optional<app::SecretString>(std::move(token));
}

Result<void> write_entry(const std::string& service, const std::string& account,
                         const std::string& token) {
  // The limit is measured in UTF-16 bytes, not in the token's own UTF-8 bytes. A NUL is refused
  // because c_str() would cut the stored token short at it.
  const auto length = utf16_byte_length(token);
  if (!length || *length > kMaxStoredTokenBytes ||
      token.find('\0') != std::string::npos)
    return fail("the token cannot be stored");
  GError* error = nullptr;
  const std::string label = "Quorlen session (" + service + ")";
  const gboolean stored = secret_password_store_sync(
      session_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr, &error,
      "service", service.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr || !stored) return fail(take_error(error));
  return {};
}

// Delete outcome: done (true), missing (false), or failure.
Result<bool> delete_entry(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(session_schema(), nullptr, &error,
                                                      "service", service.c_str(), "account",
                                                      account.c_str(), nullptr);
  if (error != nullptr) return fail(take_error(error));
  // False without an error means nothing matched, which SessionStore::remove accepts as success.
  return removed != FALSE;
}

}  // namespace

// Decodes strictly and gives nothing for malformed UTF-8. Empty text gives 0, and "aé" gives 4,
// two bytes for each letter.
std::optional<std::size_t> utf16_byte_length(std::string_view utf8) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t width = 0;
    std::uint32_t scalar = 0;
    if (lead < 0x80) {
      width = 1;
      scalar = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      width = 2;
      scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      width = 3;
      scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      width = 4;
      scalar = lead & 0x07;
    } else {
      // A continuation byte in lead position, or 0xF8 and above.
      return std::nullopt;
    }
    // Tested before the loop below, so a sequence cut off at the end is never read past the text.
    if (i + width > utf8.size()) return std::nullopt;
    for (std::size_t k = 1; k < width; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3, then 3 * 64 + 41 gives 233,
      // the letter é.
      scalar = (scalar << 6) | (next & 0x3F);
    }
    // A longer form than the value needs is refused: 0xC0 0x80 decodes to 0, which fits in one
    // byte.
    const bool overlong = (width == 2 && scalar < 0x80) || (width == 3 && scalar < 0x800) ||
                          (width == 4 && scalar < 0x10000);
    if (overlong || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
      return std::nullopt;
    // Values from 0x10000 up take a surrogate pair in UTF-16, two units of two bytes.
    bytes += scalar >= 0x10000 ? 4 : 2;
    i += width;
  }
  return bytes;
}

SessionStore::SessionStore(std::string service, std::string legacy_service, std::string account)
    : service_(std::move(service)),
      legacy_service_(std::move(legacy_service)),
      account_(std::move(account)) {}

// The current entry wins; the legacy name is read only when the current one is missing.
Result<std::optional<app::SecretString>> SessionStore::load() {
  if (auto opened = open_store(); !opened) return fail(opened.error());
  auto current = read_entry(service_, account_);
  if (!current) return fail(current.error());
  if (*current) return current;
  // Only an earlier release's entry may exist: move it over once.
  auto legacy = read_entry(legacy_service_, account_);
  if (!legacy) return fail(legacy.error());
  if (!*legacy) return std::optional<app::SecretString>();
  app::SecretString token = std::move(**legacy);
  // Written before the legacy entry is deleted, so a failure in between cannot lose the token. A
  // failed delete is ignored: the next load finds the current entry first, and remove deletes both
  // names.
  if (auto written = write_entry(service_, account_, token.str()); !written)
    return fail(written.error());  // the legacy entry stays for the next attempt
  (void)delete_entry(legacy_service_, account_);
  return std::optional<app::SecretString>(std::move(token));
}

Result<void> SessionStore::store(app::SecretString token) {
  Result<void> outcome = open_store();
  if (outcome) outcome = write_entry(service_, account_, token.str());
  // Reached whether or not the store opened or the write worked, so the token is cleared in each
  // case.
  token.wipe();
  if (!outcome) return fail(kStorageUnavailable);
  return {};
}

// Both names must go: a legacy entry left behind would be moved back by the next load and revive
// the session. Missing entries count as removed.
Result<void> SessionStore::remove() {
  if (auto opened = open_store(); !opened) return fail(opened.error());
  if (auto current = delete_entry(service_, account_); !current) return fail(current.error());
  if (auto legacy = delete_entry(legacy_service_, account_); !legacy) return fail(legacy.error());
  return {};
}

asio::awaitable<Result<std::optional<app::SecretString>>> fetch_session_token(
    const app::CommandContext& context) {
  SessionStore& store = context.client().session_store();
  // Captures the store by reference, so the client that holds it must outlive the job.
  auto load = [&store] { return store.load(); };
  // Three layers come back: job is whether the task ran, *job whether the store worked, and **job
  // the optional token.
  auto job = co_await context.blocking(std::move(load));
  if (!job) co_return fail(kStorageTaskFailed);
  if (!*job) co_return fail(kStorageUnavailable);
  co_return std::move(**job);
}

asio::awaitable<Result<void>> clear_session_token(const app::CommandContext& context) {
  SessionStore& store = context.client().session_store();
  auto remove = [&store] { return store.remove(); };
  auto job = co_await context.blocking(std::move(remove));
  if (!job) co_return fail(kStorageTaskFailed);
  if (!*job) co_return fail(kStorageUnavailable);
  co_return Result<void>{};
}

// Takes the sign-in outcome as it is, so a failed sign-in passes straight through and the store is
// not touched.
asio::awaitable<Result<records::AuthUser>> save_session_token(
    const app::CommandContext& context, Result<records::DesktopAuthResponse> outcome) {
  if (!outcome) co_return fail(outcome.error());
  app::SecretString token(std::move(outcome->sessionToken));
  app::wipe_bytes(outcome->sessionToken);
  SessionStore& store = context.client().session_store();
  // Mutable, because moving the captured token out changes the closure.
  auto write = [&store, token = std::move(token)]() mutable {
    return store.store(std::move(token));
  };
  auto job = co_await context.blocking(std::move(write));
  if (!job) co_return fail(kStorageTaskFailed);
  if (!*job) co_return fail(job->error());
  // The user is returned only after the token has been stored. The signed-in flag is not raised
  // here.
  co_return std::move(outcome->user);
}

}  // namespace quorlen::auth
