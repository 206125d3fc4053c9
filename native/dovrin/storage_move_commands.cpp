// Storage moves at the service (prepare, complete, cancel) and the upload of one body
// straight to the target node.
#include "app/args.hpp"
#include "auth/auth_client.hpp"
#include "auth/http_client.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "dovrin/command_groups.hpp"
#include "dovrin/storage_move_upload.hpp"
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

// Turns four named commands into requests. Prepare, complete and cancel send an authorized request
// to the service under this time limit, while upload sends a PUT to the node through the transfer
// client, with the longer limit that build_storage_move_upload sets. The handlers keep no state
// between calls; what ties the steps together is the move and node identifiers that the caller
// passes in again.
constexpr std::chrono::milliseconds kTimeout = 30s;
constexpr const char* kSameNode = "The source and target Dovrins must be different.";
constexpr const char* kNotCompleted = "The storage move could not be completed.";
constexpr const char* kNotCancelled = "The storage move could not be cancelled.";

// Every argument of a co_await below is a named object: GCC 12 destroys a temporary that
// stands inside a co_await expression twice.
std::string moves_path(const std::string& source) {
  // The identifier goes into the path unescaped, so callers pass the result of
  // parse_uuid_identifier, not the raw argument.
  return "/api/nodes/" + source + "/storage-moves";
}

asio::awaitable<CommandResult> prepare(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(source_id, args.get<std::string>("sourceNodeId"));
  QUORLEN_CO_TRY(target_id, args.get<std::string>("targetNodeId"));
  QUORLEN_CO_TRY(source, records::parse_uuid_identifier(source_id));
  QUORLEN_CO_TRY(target, records::parse_uuid_identifier(target_id));
  // The parsed identifiers are compared, not the raw arguments, and before anything is sent.
  if (source == target) co_return fail(kSameNode);
  std::string path = moves_path(source);
  // The body names the target alone; the source is already in the path.
  std::string body = records::encode(records::StorageMoveBody{target}).dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, Method::post,
                                                            std::move(path), std::move(body),
                                                            kTimeout));
  co_return auth::read_json_response(reply);
}

asio::awaitable<CommandResult> complete(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(move_id, args.get<std::string>("moveId"));
  QUORLEN_CO_TRY(source_id, args.get<std::string>("sourceNodeId"));
  QUORLEN_CO_TRY(target_id, args.get<std::string>("targetNodeId"));
  QUORLEN_CO_TRY(move, records::parse_uuid_identifier(move_id));
  QUORLEN_CO_TRY(source, records::parse_uuid_identifier(source_id));
  QUORLEN_CO_TRY(target, records::parse_uuid_identifier(target_id));
  if (source == target) co_return fail(kSameNode);
  auth::ServiceRequest request{kTimeout, Method::post,
                               moves_path(source) + "/" + move + "/complete"};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(answer, auth::read_json_response_as<records::OkResponse>(reply));
  // A reply that reads well can still carry ok as false, and that must not pass for success.
  if (!answer.ok) co_return fail(kNotCompleted);
  co_return nlohmann::json(nullptr);
}

// Takes no target, so there is no same-node check: the source and the move are enough to address
// the DELETE.
asio::awaitable<CommandResult> cancel(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(move_id, args.get<std::string>("moveId"));
  QUORLEN_CO_TRY(source_id, args.get<std::string>("sourceNodeId"));
  QUORLEN_CO_TRY(move, records::parse_uuid_identifier(move_id));
  QUORLEN_CO_TRY(source, records::parse_uuid_identifier(source_id));
  auth::ServiceRequest request{kTimeout, Method::del, moves_path(source) + "/" + move};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(answer, auth::read_json_response_as<records::OkResponse>(reply));
  if (!answer.ok) co_return fail(kNotCancelled);
  co_return nlohmann::json(nullptr);
}

asio::awaitable<CommandResult> upload(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::DovrinStorageMoveUploadInput>("input"));
  // All checks of the input happen in this call, so a bad ticket, route or body ends the command
  // before a connection is used.
  QUORLEN_CO_TRY(request, build_storage_move_upload(context.client().signed_in(), input));
  // The transfer client carries no session token, and a node's 401 is the node's answer:
  // it says nothing about the user's session with the service.
  auto reply = co_await context.client().transfer_client().send(std::move(request));
  // This covers a send that brought no reply at all. A node that answers 503 goes on to the next
  // line, and the command succeeds with a result whose ok is false and whose error is set.
  if (!reply) co_return fail(kUploadInterrupted);
  co_return records::encode(storage_move_upload_result(*reply));
}

}  // namespace

// The handlers are local to this namespace block, so the table is how callers reach them; a
// changed name here breaks whoever calls the command by it.
void register_storage_move_commands(app::CommandTable& table) {
  table.add("dovrin_prepare_storage_move", &prepare);
  table.add("dovrin_complete_storage_move", &complete);
  table.add("dovrin_cancel_storage_move", &cancel);
  table.add("dovrin_storage_move_upload", &upload);
}

}  // namespace quorlen::dovrin
