// Invites and storage tiers of a space.
#include <vector>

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

constexpr const char* kChooseStorageType = "Choose a Dovrin storage type.";

// The identifier is joined in without escaping, so callers pass the text that
// parse_uuid_identifier returned: hexadecimal digits and hyphens only, with no slash to alter the
// path.
std::string space_path(const std::string& space) { return "/api/sarnet/spaces/" + space; }

// Both arguments are read before the identifier is checked, so a call with a bad `input` and a bad
// `spaceId` reports the input. Each step that fails ends the command, and nothing has been sent by
// then.
asio::awaitable<CommandResult> create_invite(const CommandContext& context,
                                             const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(input, args.get<records::SarnetInviteInput>("input"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // Uses the parsed `space`, not `space_id`: a braced or upper-case identifier reaches the path in
  // lower-case hyphenated form.
  std::string path = space_path(space) + "/invites";
  co_return co_await relay_record(context, Method::post, std::move(path), input);
}

asio::awaitable<CommandResult> revoke_invite(const CommandContext& context,
                                             const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(invite_id, args.get<std::string>("inviteId"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  QUORLEN_CO_TRY(invite, records::parse_uuid_identifier(invite_id));
  std::string path = space_path(space) + "/invites/" + invite;
  // On success the page gets null, whatever the service replied.
  co_return co_await relay_for_null(context, Method::del, std::move(path));
}

asio::awaitable<CommandResult> add_node(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(input, args.get<records::SarnetNodeInput>("input"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // An exact comparison, so "Private" is refused. It follows the space check, so a bad space
  // identifier is reported first.
  if (input.storage != "private" && input.storage != "public") co_return fail(kChooseStorageType);
  // Checked whatever the storage type; the body keeps the caller's text.
  if (input.nodeId) {
    QUORLEN_CO_TRY(checked, records::parse_uuid_identifier(*input.nodeId));
    (void)checked;
  }
  std::string path = space_path(space) + "/nodes";
  co_return co_await relay_record(context, Method::post, std::move(path), input);
}

asio::awaitable<CommandResult> reorder_nodes(const CommandContext& context,
                                             const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(tier_ids, args.get<std::vector<std::string>>("tierIds"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // One bad element refuses the whole order. The yes/no check is enough because the body sends the
  // texts as given. An empty list passes the loop and is sent as it is.
  for (const auto& tier_id : tier_ids) {
    if (!records::is_uuid_identifier(tier_id)) co_return fail(records::kInvalidIdentifier);
  }
  std::string path = space_path(space) + "/nodes";
  // The move has to come after the loop, which still reads the list. As a named local, `body`
  // lives until the awaited relay is done.
  const records::SarnetTierOrderBody body{std::move(tier_ids)};
  co_return co_await relay_record(context, Method::patch, std::move(path), body);
}

asio::awaitable<CommandResult> remove_node(const CommandContext& context,
                                           const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(tier_id, args.get<std::string>("tierId"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // Unlike in the reorder command, the tier goes into the path here, so its canonical form is
  // needed and not just a yes or no.
  QUORLEN_CO_TRY(tier, records::parse_uuid_identifier(tier_id));
  std::string path = space_path(space) + "/nodes/" + tier;
  co_return co_await relay_for_null(context, Method::del, std::move(path));
}

}  // namespace

// The handlers have no name outside this file, so other code reaches them through the table. A
// handler left out here would compile but could not be called.
void register_invite_and_tier_commands(app::CommandTable& table) {
  table.add("sarnet_create_invite", &create_invite);
  table.add("sarnet_revoke_invite", &revoke_invite);
  table.add("sarnet_add_node", &add_node);
  table.add("sarnet_reorder_nodes", &reorder_nodes);
  table.add("sarnet_remove_node", &remove_node);
}

}  // namespace quorlen::sarnet
