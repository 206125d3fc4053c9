/*
 * Sends one authorized request and reads its reply as the command's JSON result; a failed send
 * ends the call before any reply is read.
 */
#include "tamsel/relay.hpp"

#include "auth/readers.hpp"
#include "auth/senders.hpp"

namespace quorlen::tamsel {

// The path is taken by value because a coroutine keeps its parameters in its own frame: a
// temporary string from the caller survives suspension. The context is only a reference and must
// outlive the await.
asio::awaitable<app::CommandResult> relay(const app::CommandContext& context, auth::Method method,
                                          std::string path) {
  // Named rather than a temporary inside the co_await: GCC 12 destroys aggregate
  // temporaries of a co_await operand twice.
  auth::ServiceRequest request{std::chrono::seconds(30), method, std::move(path)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> relay_json(const app::CommandContext& context,
                                               auth::Method method, std::string path,
                                               std::string body) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path),
                                                            std::move(body),
                                                            std::chrono::seconds(30)));
  co_return auth::read_json_response(reply);
}

}  // namespace quorlen::tamsel
