// A node's quick test at the service: register a request, or store a finished result.
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "dovrin/command_groups.hpp"
#include "records/dovrin.hpp"
#include "records/identifier.hpp"

namespace quorlen::dovrin {

namespace {

using namespace std::chrono_literals;
using app::Args;
using app::CommandContext;
using app::CommandResult;
using app::Payload;
using auth::Method;

constexpr std::chrono::milliseconds kTimeout = 30s;

std::string test_path(const std::string& node) { return "/api/nodes/" + node + "/test"; }

asio::awaitable<CommandResult> quick_test(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
  auth::ServiceRequest request{kTimeout, Method::post, test_path(node)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(answer, auth::read_json_response_as<records::NodeTestResponse>(reply));
  co_return nlohmann::json(answer.requestedAt);
}

asio::awaitable<CommandResult> complete_quick_test(const CommandContext& context,
                                                   const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(result, args.get<records::NodeQuickTest>("result"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  std::string path = test_path(node);
  std::string body = records::encode(result).dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, Method::patch,
                                                            std::move(path), std::move(body),
                                                            kTimeout));
  // The answer is the record the service stored, in the fixed key order.
  QUORLEN_CO_TRY(stored, auth::read_json_response_as<records::NodeQuickTest>(reply));
  co_return records::encode(stored);
}

}  // namespace

void register_quick_test_commands(app::CommandTable& table) {
  table.add("dovrin_quick_test", &quick_test);
  table.add("dovrin_complete_quick_test", &complete_quick_test);
}

}  // namespace quorlen::dovrin
