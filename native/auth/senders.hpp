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
#include "auth/http.hpp"

namespace quorlen::auth {

using namespace std::chrono_literals;

struct ServiceRequest {
  std::chrono::milliseconds timeout = 30s;
  Method method = Method::get;
  std::string path;  // begins "/api/", query already escaped
};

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

}  // namespace quorlen::auth
