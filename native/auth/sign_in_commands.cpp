// Registration and the two sign-ins: one unauthenticated POST, the new token into the
// credential store, and only then the signed-in flag.
#include "app/args.hpp"
#include "auth/auth_client.hpp"
#include "auth/bodies.hpp"
#include "auth/command_functions.hpp"
#include "auth/password_proof.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

namespace {

// Shared end of all three sign-in commands. A failed outcome needs no check here:
// save_session_token hands its error back, and it leaves as the command's error.
asio::awaitable<CommandResult> finish_sign_in(const CommandContext& context,
                                              Result<records::DesktopAuthResponse> outcome) {
  auto user = co_await save_session_token(context, std::move(outcome));
  if (!user) co_return std::unexpected(user.error());
  // Set only once the token has been saved, so a failed save leaves the flag as it was.
  context.client().set_signed_in(true);
  co_return records::encode(*user);
}

asio::awaitable<Result<records::DesktopAuthResponse>> desktop_auth_post(
    const CommandContext& context, std::string path, app::SecretString body) {
  auto reply = co_await send_sign_in(context, std::move(path), std::move(body));
  // The two Result types differ, so the error is wrapped again; only an actual reply reaches the
  // reader.
  if (!reply) co_return fail(reply.error());
  co_return read_desktop_auth_response(*reply);
}

asio::awaitable<CommandResult> password_sign_in(const CommandContext& context,
                                                const Payload& payload, const char* path,
                                                bool is_new) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(username, args.get<std::string>("username"));
  QUORLEN_CO_TRY(password, args.get_secret("password"));
  // Must come after get_secret, which reads this same argument.
  wipe_argument(payload, "password");

  // The password is moved into the task and is gone from here on; username stays, as the request
  // body needs it too.
  auto proof = co_await password_proof_task(context, username, std::move(password), is_new);
  if (!proof) co_return std::unexpected(proof.error());
  auto body = json_body_desktop_sign_in(device_name(), proof->str(), username);
  // Locals of a coroutine live on while it is suspended, so the proof is wiped before the network
  // wait rather than at the end.
  proof->wipe();
  auto outcome = co_await desktop_auth_post(context, path, std::move(body));
  co_return co_await finish_sign_in(context, std::move(outcome));
}

}  // namespace

asio::awaitable<CommandResult> auth_register(const CommandContext& context,
                                             const Payload& payload) {
  co_return co_await password_sign_in(context, payload, "/api/auth/desktop/register", true);
}

asio::awaitable<CommandResult> auth_login(const CommandContext& context, const Payload& payload) {
  co_return co_await password_sign_in(context, payload, "/api/auth/desktop/login", false);
}

asio::awaitable<CommandResult> auth_seed_login(const CommandContext& context,
                                               const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(phrase, args.get_secret("seedPhrase"));
  wipe_argument(payload, "seedPhrase");
  // Unlike the password, the phrase goes into the body itself, with no proof derived from it. It
  // is then wiped before the request is awaited, like the proof above.
  auto body = json_body_seed_login(device_name(), phrase.str());
  phrase.wipe();
  auto outcome =
      co_await desktop_auth_post(context, "/api/auth/desktop/seed-login", std::move(body));
  co_return co_await finish_sign_in(context, std::move(outcome));
}

}  // namespace quorlen::auth
