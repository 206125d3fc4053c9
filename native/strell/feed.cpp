// strell_bootstrap and strell_node_ids: what the feed needs to start, and its nodes.
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "records/strell.hpp"
#include "strell/commands_internal.hpp"

// Every argument of a co_await is a named object: GCC 12 may destroy a temporary created
// inside the co_await expression twice.

namespace quorlen::strell {

asio::awaitable<app::CommandResult> strell_bootstrap(const app::CommandContext& context,
                                                     const app::Payload&) {
  auth::ServiceRequest request(std::chrono::seconds(30), auth::Method::get, "/api/strell/bootstrap");
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> strell_node_ids(const app::CommandContext& context,
                                                    const app::Payload&) {
  auth::ServiceRequest request(std::chrono::seconds(30), auth::Method::get, "/api/strell/nodes");
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(nodes, auth::read_json_response_as<records::StrellNodesResponse>(reply));
  co_return nlohmann::json(nodes.nodeIds);
}

}  // namespace quorlen::strell
