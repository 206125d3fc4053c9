// The node list, a node's access record, its removal and its settings.
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "dovrin/command_groups.hpp"
#include "records/auth.hpp"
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

// The list and the access record feed screens that wait on them, hence the short limit.
constexpr std::chrono::milliseconds kQuickTimeout = 5s;
// Used by the removal and by every patch.
constexpr std::chrono::milliseconds kTimeout = 30s;
// For a reply that was read correctly but whose ok field is false.
constexpr const char* kRemovalRejected = "Dovrin removal was rejected.";

// The id is joined in as it stands, without escaping, so pass only what parse_uuid_identifier
// returned, as the callers below do.
std::string node_path(const std::string& node) { return "/api/nodes/" + node; }

// Every argument of a co_await below is a named object: GCC 12 destroys a temporary that
// stands inside a co_await expression twice.

asio::awaitable<CommandResult> list(const CommandContext& context, const Payload&) {
  // Takes nothing from the payload. The reply is read as a record and only its inner list is
  // returned, without the object around it.
  auth::ServiceRequest request{kQuickTimeout, Method::get, "/api/nodes"};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(nodes, auth::read_json_response_as<records::NodesResponse>(reply));
  co_return records::encode(nodes.nodes);
}

asio::awaitable<CommandResult> access(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  // The path is built from the parsed id, not from the caller's text.
  auth::ServiceRequest request{kQuickTimeout, Method::post, node_path(node) + "/access"};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  // Unlike the other commands here, this one hands on the reply's JSON without reading it into a
  // record type.
  co_return auth::read_json_response(reply);
}

asio::awaitable<CommandResult> remove(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  auth::ServiceRequest request{kTimeout, Method::del, node_path(node)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  // Two answers must be good: the reply has to read as an OkResponse, and its ok field must be
  // true. Success carries no data, so the caller gets JSON null.
  QUORLEN_CO_TRY(answer, auth::read_json_response_as<records::OkResponse>(reply));
  if (!answer.ok) co_return fail(kRemovalRejected);
  co_return nlohmann::json(nullptr);
}

// Shared by the three settings commands. Reply is named by the caller and Body is deduced. The
// body is taken by reference and encoded before the first suspension, so it has to live until the
// coroutine starts; the callers keep it in a named local and await at once. The path is taken by
// value because it is moved into the request.
template <class Reply, class Body>
asio::awaitable<Result<Reply>> patch_node(const CommandContext& context, std::string path,
                                          const Body& body) {
  std::string text = records::encode(body).dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, Method::patch,
                                                            std::move(path), std::move(text),
                                                            kTimeout));
  co_return auth::read_json_response_as<Reply>(reply);
}

asio::awaitable<CommandResult> rename(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(name, args.get<std::string>("name"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  // The name rules are the page's and the service's; the text goes out untouched.
  std::string path = node_path(node) + "/name";
  // The name is moved into the body, so it must not be used after this line.
  const records::NodeNameBody body{std::move(name)};
  QUORLEN_CO_TRY(answer,
                 co_await patch_node<records::NodeNameResponse>(context, std::move(path), body));
  // Returns the name from the service's answer, not the one that was sent.
  co_return nlohmann::json(answer.deviceName);
}

asio::awaitable<CommandResult> update_policy(const CommandContext& context,
                                             const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  // Reading the policy into its record means that patch_node sends the record encoded again, not
  // the caller's JSON as it came.
  QUORLEN_CO_TRY(policy, args.get<records::NodePolicyInput>("policy"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  // The policy is patched on the node's own path, while the name and the spaces each have a path
  // below it.
  std::string path = node_path(node);
  QUORLEN_CO_TRY(answer, co_await patch_node<records::NodePolicyResponse>(
                             context, std::move(path), policy));
  co_return records::encode(answer.policy);
}

asio::awaitable<CommandResult> update_spaces(const CommandContext& context,
                                             const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(spaces, args.get<records::NodeSpacesInput>("spaces"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  std::string path = node_path(node) + "/spaces";
  QUORLEN_CO_TRY(answer, co_await patch_node<records::NodeSpacesResponse>(
                             context, std::move(path), spaces));
  // The spaces go back as the answer holds them, with no encode step as the policy has. The
  // explicit move is needed because a member of a local is not moved on return by itself.
  co_return std::move(answer.spaces);
}

}  // namespace

// The strings are the names under which the commands are looked up, so changing one breaks its
// callers. Inside this namespace remove and rename mean the coroutines above, which hide the C
// library functions of the same names.
void register_node_commands(app::CommandTable& table) {
  table.add("dovrin_list", &list);
  table.add("dovrin_access", &access);
  table.add("dovrin_delete", &remove);
  table.add("dovrin_rename", &rename);
  table.add("dovrin_update_policy", &update_policy);
  table.add("dovrin_update_spaces", &update_spaces);
}

}  // namespace quorlen::dovrin
