#pragma once
// The authorized senders every service command uses. Each checks the signed-in flag, loads
// the session token from the credential store on the blocking pool, sends once to the
// built-in base address followed by the path with "Authorization: Bearer <token>", wipes
// the token, and on 401 clears the flag and deletes the stored session.
#include <asio.hpp>
#include <chrono>
#include <string>

#include "app/command_context.hpp"
#include "app/result.hpp"
#include "app/wipe.hpp"
#include "auth/http.hpp"

namespace quorlen::auth {

using namespace std::chrono_literals;

// Built with its constructor (`ServiceRequest{timeout, method, path}`): the declared
// constructor keeps it from being an aggregate, because GCC 12 destroys a braced
// aggregate temporary twice when it stands inside a co_await expression.
struct ServiceRequest {
  ServiceRequest() = default;
  ServiceRequest(std::chrono::milliseconds timeout_, Method method_, std::string path_)
      : timeout(timeout_), method(method_), path(std::move(path_)) {}

  std::chrono::milliseconds timeout = 30s;
  Method method = Method::get;
  std::string path;  // begins "/api/", query already escaped
};

// The most bytes of a service reply read. Every service reply is a JSON record or list; the
// largest (the administration dashboard of 10,000 accounts, a full page of messages or posts)
// is a few megabytes. A longer body is not read on: the request fails as an invalid reply.
inline constexpr std::size_t kServiceReplyLimit = std::size_t{16} << 20;

inline constexpr const char* kAuthRequired = "Authentication is required.";
inline constexpr const char* kAuthUnreachable = "The authentication service could not be reached.";
inline constexpr const char* kServiceUnreachable = "The Quorlen service could not be reached.";

// A request without a body. A transport failure gives kAuthUnreachable.
asio::awaitable<Result<HttpReply>> send_authorized(const app::CommandContext& context,
                                                   ServiceRequest request);

// A request with a compact JSON body (content type "application/json"); the body text is
// wiped after the send. A transport failure gives kServiceUnreachable. The commands that
// carry the JSON send themselves use this with their own timeout.
asio::awaitable<Result<HttpReply>> send_authorized_json(const app::CommandContext& context,
                                                        Method method, std::string path,
                                                        std::string body_json,
                                                        std::chrono::milliseconds timeout = 30s);

// One send with the caller's token and no flag check, no status handling: `auth_me` and
// `auth_logout` load and wipe the token themselves. A transport failure, or a token that
// cannot be a header value (CR or LF), gives kAuthUnreachable.
asio::awaitable<Result<HttpReply>> auth_service_call(const app::CommandContext& context,
                                                     Method method, std::string path,
                                                     const app::SecretString& token);

// An unauthenticated POST of a JSON body (the sign-in requests): no Authorization header,
// the service client's own 30 s bound. The body is wiped after the send. A transport
// failure gives kAuthUnreachable.
asio::awaitable<Result<HttpReply>> send_sign_in(const app::CommandContext& context,
                                                std::string path, app::SecretString body_json);

}  // namespace quorlen::auth
