// The commands on a session already held: current user, sign-out, presence, recovery
// phrase and the device sessions.
#include "app/args.hpp"
#include "auth/auth_client.hpp"
#include "auth/command_functions.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

// Accepts exactly 43 letters, digits, "-" or "_". auth_terminate_session appends the identifier to
// a path unescaped, so a "/" or "?" would change which address is requested.
bool is_session_id(std::string_view id) {
  if (id.size() != 43) return false;
  for (char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Asks the service whatever the signed-in flag says, so this command can raise the flag as well as
// lower it. A null answer means nobody is signed in.
asio::awaitable<CommandResult> auth_me(const CommandContext& context, const Payload&) {
  AuthClient& client = context.client();
  auto loaded = co_await fetch_session_token(context);
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) {
    client.set_signed_in(false);
    co_return nlohmann::json(nullptr);
  }
  app::SecretString token = std::move(**loaded);
  auto reply = co_await auth_service_call(context, Method::get, "/api/auth/me", token);
  token.wipe();
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->status == 401) {
    // An expired session is an anonymous user, not an error.
    client.set_signed_in(false);
    // The rejected token is deleted so that it is not loaded again; a failed delete is reported as
    // an error, with the flag already lowered.
    auto cleared = co_await clear_session_token(context);
    if (!cleared) co_return std::unexpected(cleared.error());
    co_return nlohmann::json(nullptr);
  }
  // Other failures end here and leave the flag and the stored token alone: a 503, for example,
  // gives an error but does not sign the user out.
  auto user = read_user_response(*reply);
  if (!user) co_return std::unexpected(user.error());
  // Raised only once a user record has been decoded.
  client.set_signed_in(true);
  co_return records::encode(user->user);
}

asio::awaitable<CommandResult> auth_logout(const CommandContext& context, const Payload&) {
  // Lowered before the first suspension, so an authorized send that starts during the sign-out
  // stops at its flag check.
  context.client().set_signed_in(false);
  auto loaded = co_await fetch_session_token(context);
  if (!loaded) co_return std::unexpected(loaded.error());
  // With no stored token there is no session to end, so no request is sent.
  if (!*loaded) co_return nlohmann::json(nullptr);
  app::SecretString token = std::move(**loaded);
  // The outcome of the sign-out request does not matter: the local session ends anyway.
  auto reply = co_await auth_service_call(context, Method::post, "/api/auth/logout", token);
  token.wipe();
  // Past this point only a storage failure can make the command fail.
  auto cleared = co_await clear_session_token(context);
  if (!cleared) co_return std::unexpected(cleared.error());
  co_return nlohmann::json(nullptr);
}

asio::awaitable<CommandResult> auth_presence(const CommandContext& context, const Payload&) {
  auto reply = co_await send_authorized(
      context, ServiceRequest{30s, Method::post, "/api/auth/presence"});
  if (!reply) co_return std::unexpected(reply.error());
  auto ok = read_ok_response(*reply);
  if (!ok) co_return std::unexpected(ok.error());
  // A 2xx reply can still carry a false ok field, which counts as a refusal.
  if (!ok->ok) co_return std::unexpected("The presence update was rejected.");
  co_return nlohmann::json(nullptr);
}

asio::awaitable<CommandResult> auth_issue_seed(const CommandContext& context, const Payload&) {
  auto reply = co_await send_authorized(
      context, ServiceRequest{30s, Method::post, "/api/auth/account/seed"});
  if (!reply) co_return std::unexpected(reply.error());
  // A 2xx body that does not decode as a SeedResponse gives kInvalidResponse.
  auto seed = read_json_response_as<records::SeedResponse>(*reply);
  if (!seed) co_return std::unexpected(seed.error());
  co_return nlohmann::json(std::move(seed->seedPhrase));
}

asio::awaitable<CommandResult> auth_sessions(const CommandContext& context, const Payload&) {
  auto reply = co_await send_authorized(
      context, ServiceRequest{30s, Method::get, "/api/auth/sessions"});
  if (!reply) co_return std::unexpected(reply.error());
  // The list is passed on as the JSON it arrived in, without being decoded into session records.
  auto value = read_json_response(*reply);
  if (!value) co_return std::unexpected(value.error());
  co_return std::move(*value);
}

asio::awaitable<CommandResult> auth_terminate_session(const CommandContext& context,
                                                      const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(id, args.get<std::string>("sessionId"));
  // Checked before the send, so a malformed identifier causes no request.
  if (!is_session_id(id)) co_return std::unexpected("The session identifier is invalid.");
  auto reply = co_await send_authorized(
      context, ServiceRequest{30s, Method::del, "/api/auth/sessions/" + id});
  if (!reply) co_return std::unexpected(reply.error());
  // A status such as 404 arrives here as a normal reply and becomes the service's error text, or
  // the generic rejection when there is none. A 401 has already ended the local session inside
  // send_authorized.
  auto ok = read_ok_response(*reply);
  if (!ok) co_return std::unexpected(ok.error());
  if (!ok->ok) co_return std::unexpected("The session could not be terminated.");
  co_return nlohmann::json(nullptr);
}

}  // namespace quorlen::auth
