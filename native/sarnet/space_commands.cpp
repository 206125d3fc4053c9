// Spaces: bootstrap, detail, create, update and join by invite code.
#include "app/args.hpp"
#include "records/identifier.hpp"
#include "records/sarnet.hpp"
#include "sarnet/command_groups.hpp"
#include "sarnet/relay.hpp"

namespace quorlen::sarnet {

namespace {

using app::Args;
using app::CommandContext;
using app::CommandResult;
using app::Payload;
using auth::Method;

// Failure text of create_space when the storage word is neither of the two accepted ones.
constexpr const char* kChooseStorage = "Choose a storage location.";

// Ignores the payload; the signature still has to match the other commands so that the table can
// hold it.
asio::awaitable<CommandResult> bootstrap(const CommandContext& context, const Payload&) {
  std::string path = "/api/sarnet/bootstrap";
  co_return co_await relay(context, Method::get, std::move(path));
}

asio::awaitable<CommandResult> space_detail(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // Uses the parsed identifier and not space_id, because the text goes into the path without
  // escaping.
  std::string path = "/api/sarnet/spaces/" + space;
  co_return co_await relay(context, Method::get, std::move(path));
}

// The record is decoded first, then the storage word is checked, then the node identifier. Input
// with both a wrong storage word and a malformed nodeId therefore fails with the storage message.
asio::awaitable<CommandResult> create_space(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::SarnetCreateInput>("input"));
  // An exact comparison: "Public" or an empty string is refused before anything is sent.
  if (input.storage != "public" && input.storage != "private") co_return fail(kChooseStorage);
  // The body carries the node identifier as the caller typed it; the check only vets it.
  if (input.nodeId) {
    // An absent or null nodeId skips this check and is encoded as null. An upper-case identifier
    // in braces passes and leaves in that same form, because input itself is never changed.
    QUORLEN_CO_TRY(checked, records::parse_uuid_identifier(*input.nodeId));
    (void)checked;
  }
  std::string path = "/api/sarnet/spaces";
  co_return co_await relay_record(context, Method::post, std::move(path), input);
}

// The input record is decoded before the identifier is parsed, so a malformed record is reported
// first. Its description and name are not judged here; they reach the service as decoded.
asio::awaitable<CommandResult> update_space(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(input, args.get<records::SarnetUpdateInput>("input"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  std::string path = "/api/sarnet/spaces/" + space;
  co_return co_await relay_record(context, Method::patch, std::move(path), input);
}

// The invite code is not a UUID argument: it is neither parsed nor trimmed, and it travels in the
// body, so no character of it can alter the path.
asio::awaitable<CommandResult> join_space(const CommandContext& context,
                                          const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(invite_code, args.get<std::string>("inviteCode"));
  const records::SarnetJoinBody body{std::move(invite_code)};
  std::string path = "/api/sarnet/join";
  co_return co_await relay_record(context, Method::post, std::move(path), body);
}

}  // namespace

// Only this function is visible outside the file; the handlers sit in the unnamed namespace and
// are reached through the table.
void register_space_commands(app::CommandTable& table) {
  table.add("sarnet_bootstrap", &bootstrap);
  table.add("sarnet_space_detail", &space_detail);
  table.add("sarnet_create_space", &create_space);
  table.add("sarnet_update_space", &update_space);
  table.add("sarnet_join_space", &join_space);
}

}  // namespace quorlen::sarnet
