#pragma once
// The one road every space command takes once its arguments are checked: one authorized
// request, the reply read as a free JSON value.
//
// Every argument of a co_await here and in the commands is a named object: GCC 12 destroys
// a temporary that stands inside a co_await expression twice.
#include <asio.hpp>
#include <string>

#include "app/command_context.hpp"
#include "app/invocation.hpp"
#include "auth/senders.hpp"
#include "records/decode.hpp"

namespace quorlen::sarnet {

// Body-less request (GET, DELETE); the reply's JSON value.
asio::awaitable<app::CommandResult> relay(const app::CommandContext& context, auth::Method method,
                                          std::string path);

// Request with a compact JSON body; the reply's JSON value.
asio::awaitable<app::CommandResult> relay_json(const app::CommandContext& context,
                                               auth::Method method, std::string path,
                                               const nlohmann::json& body);

// For the removals: the reply must still hold JSON, but the page only needs to know it
// worked, so the answer is null.
asio::awaitable<app::CommandResult> relay_for_null(const app::CommandContext& context,
                                                   auth::Method method, std::string path);

template <class Body>
asio::awaitable<app::CommandResult> relay_record(const app::CommandContext& context,
                                                 auth::Method method, std::string path,
                                                 const Body& body) {
  const nlohmann::json encoded = records::encode(body);
  co_return co_await relay_json(context, method, std::move(path), encoded);
}

}  // namespace quorlen::sarnet
