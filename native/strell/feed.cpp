// strell_bootstrap and strell_node_ids: what the feed needs to start, and its nodes.
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "records/strell.hpp"
#include "strell/commands_internal.hpp"

namespace quorlen::strell {

asio::awaitable<app::CommandResult> strell_bootstrap(const app::CommandContext& context,
                                                     const app::Payload&) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(
                            context, {.method = auth::Method::get, .path = "/api/strell/bootstrap"}));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> strell_node_ids(const app::CommandContext& context,
                                                    const app::Payload&) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(
                            context, {.method = auth::Method::get, .path = "/api/strell/nodes"}));
  QUORLEN_CO_TRY(nodes, auth::read_json_response_as<records::StrellNodesResponse>(reply));
  co_return nlohmann::json(nodes.nodeIds);
}

}  // namespace quorlen::strell
