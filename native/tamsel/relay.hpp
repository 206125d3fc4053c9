#pragma once
// The study tools' commands are thin relays: one authorized request, and the service's JSON
// reply handed to the page as read.
#include <asio.hpp>
#include <string>

#include "app/command_context.hpp"
#include "app/invocation.hpp"
#include "auth/http.hpp"

namespace quorlen::tamsel {

// Without a body (GET, DELETE): a transport failure reads as the authentication service's.
asio::awaitable<app::CommandResult> relay(const app::CommandContext& context, auth::Method method,
                                          std::string path);

// With a compact JSON body: a transport failure reads as the Quorlen service's.
asio::awaitable<app::CommandResult> relay_json(const app::CommandContext& context,
                                               auth::Method method, std::string path,
                                               std::string body);

}  // namespace quorlen::tamsel
