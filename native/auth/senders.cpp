/*
 * Sends requests to the service, with or without the stored session token. The two authorized
 * senders share one road: flag check, token load, a single send, token wipe, then the handling of
 * 401. auth_service_call uses the same transport step but leaves the flag, the store and the
 * status to its caller, and send_sign_in builds its own request. Transport errors are replaced by
 * a fixed sentence, so the underlying cause does not reach the caller.
 */
#include "auth/senders.hpp"

#include "auth/auth_client.hpp"
#include "auth/http_client.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

namespace {

bool is_header_safe(std::string_view token) {
  // The explicit length 3 keeps the NUL in the search set; without it the text would end there and
  // only CR and LF would be found.
  return token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The one transport step: base address + path, the bearer token, the request's timeout.
// The token is refused before any header text is built from it.
asio::awaitable<Result<HttpReply>> send_with_token(const app::CommandContext& context,
                                                   Method method, const std::string& path,
                                                   const app::SecretString& token,
                                                   app::SecretString* body,
                                                   std::chrono::milliseconds timeout) {
  if (!is_header_safe(token.str())) co_return fail("the token is not a valid header value");
  AuthClient& client = context.client();
  HttpRequest request;
  request.method = method;
  request.url = client.service_base() + path;
  std::string bearer;
  // 7 is the length of "Bearer " with its space, so the appends never reallocate and leave no
  // partial token behind in freed memory.
  bearer.reserve(7 + token.str().size());
  bearer += "Bearer ";
  bearer += token.str();
  request.headers.emplace_back("Authorization", std::move(bearer));
  if (body != nullptr) {
    request.headers.emplace_back("Content-Type", "application/json");
    // Takes the text out of the caller's SecretString, so a body can be sent only once.
    request.body = std::move(body->mutable_str());
    request.has_body = true;
    request.wipe_body = true;
  }
  request.timeout = timeout;
  request.max_body_bytes = kServiceReplyLimit;
  co_return co_await client.service_client().send(std::move(request));
}

// send_authorized's steps, shared by the body and no-body roads.
asio::awaitable<Result<HttpReply>> send_authorized_road(const app::CommandContext& context,
                                                        Method method, const std::string& path,
                                                        app::SecretString* body,
                                                        std::chrono::milliseconds timeout,
                                                        const char* transport_sentence) {
  AuthClient& client = context.client();
  // Tested first, so a signed-out client never touches the credential store.
  if (!client.signed_in()) co_return fail(kAuthRequired);
  auto loaded = co_await fetch_session_token(context);
  if (!loaded) co_return fail(loaded.error());
  // The load worked but found no token: the flag was out of date, so it is lowered here.
  if (!*loaded) {
    client.set_signed_in(false);
    co_return fail(kAuthRequired);
  }
  app::SecretString token = std::move(**loaded);
  auto reply = co_await send_with_token(context, method, path, token, body, timeout);
  // Wiped before the reply is examined, so every return below is covered.
  token.wipe();
  if (!reply) co_return fail(transport_sentence);
  if (reply->status == 401) {
    client.set_signed_in(false);
    app::wipe_bytes(reply->body);
    // The flag is already down at this point. If the delete fails, the storage error is reported
    // instead of kAuthRequired.
    auto cleared = co_await clear_session_token(context);
    if (!cleared) co_return fail(cleared.error());
    co_return fail(kAuthRequired);
  }
  // Other statuses, such as 403 or 500, also count as a reply here; the readers turn them into
  // sentences.
  co_return std::move(*reply);
}

}  // namespace

asio::awaitable<Result<HttpReply>> send_authorized(const app::CommandContext& context,
                                                   ServiceRequest request) {
  co_return co_await send_authorized_road(context, request.method, request.path, nullptr,
                                          request.timeout, kAuthUnreachable);
}

asio::awaitable<Result<HttpReply>> send_authorized_json(const app::CommandContext& context,
                                                        Method method, std::string path,
                                                        std::string body_json,
                                                        std::chrono::milliseconds timeout) {
  // Lives in this coroutine's frame until the send ends, so the pointer passed on stays valid.
  app::SecretString body(std::move(body_json));
  co_return co_await send_authorized_road(context, method, path, &body, timeout,
                                          kServiceUnreachable);
}

asio::awaitable<Result<HttpReply>> auth_service_call(const app::CommandContext& context,
                                                     Method method, std::string path,
                                                     const app::SecretString& token) {
  auto reply = co_await send_with_token(context, method, path, token, nullptr, 30s);
  if (!reply) co_return fail(kAuthUnreachable);
  co_return std::move(*reply);
}

asio::awaitable<Result<HttpReply>> send_sign_in(const app::CommandContext& context,
                                                std::string path, app::SecretString body_json) {
  AuthClient& client = context.client();
  // Built here because send_with_token always adds an Authorization header.
  HttpRequest request;
  request.method = Method::post;
  request.url = client.service_base() + path;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body_json.mutable_str());
  request.has_body = true;
  request.wipe_body = true;
  request.max_body_bytes = kServiceReplyLimit;
  auto reply = co_await client.service_client().send(std::move(request));
  if (!reply) co_return fail(kAuthUnreachable);
  co_return std::move(*reply);
}

}  // namespace quorlen::auth
