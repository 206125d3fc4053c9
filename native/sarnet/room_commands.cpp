// Rooms of a space, the route to the node hosting a room, and the voice ICE servers.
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

// Joins the parts as they are, with no escaping, so callers must pass the results of
// parse_uuid_identifier and not the raw arguments.
std::string room_path(const std::string& space, const std::string& room) {
  return "/api/sarnet/spaces/" + space + "/rooms/" + room;
}

// Both arguments are decoded before the identifier is parsed, so a missing name is reported ahead
// of a malformed spaceId.
asio::awaitable<CommandResult> create_room(const CommandContext& context,
                                           const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(name, args.get<std::string>("name"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  // The name goes out untrimmed: only the service judges it.
  std::string path = "/api/sarnet/spaces/" + space + "/rooms";
  // Named because relay_record takes the body by reference and it has to live until the awaited
  // relay ends.
  const records::SarnetRoomBody body{std::move(name)};
  co_return co_await relay_record(context, Method::post, std::move(path), body);
}

// A missing roomId is reported before a malformed spaceId, since parsing starts only after both
// arguments are read. On success the page gets null, whatever JSON the service answered.
asio::awaitable<CommandResult> delete_room(const CommandContext& context,
                                           const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(room_id, args.get<std::string>("roomId"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  QUORLEN_CO_TRY(room, records::parse_uuid_identifier(room_id));
  std::string path = room_path(space, room);
  co_return co_await relay_for_null(context, Method::del, std::move(path));
}

// Same argument order and checks as delete_room, but the service's JSON reply goes back to the
// page unchanged.
asio::awaitable<CommandResult> room_route(const CommandContext& context,
                                          const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(space_id, args.get<std::string>("spaceId"));
  QUORLEN_CO_TRY(room_id, args.get<std::string>("roomId"));
  QUORLEN_CO_TRY(space, records::parse_uuid_identifier(space_id));
  QUORLEN_CO_TRY(room, records::parse_uuid_identifier(room_id));
  std::string path = room_path(space, room) + "/route";
  co_return co_await relay(context, Method::get, std::move(path));
}

// Takes no arguments, so the payload is left unnamed and its content cannot make the command fail.
asio::awaitable<CommandResult> voice_ice(const CommandContext& context, const Payload&) {
  std::string path = "/api/sarnet/voice/ice";
  co_return co_await relay(context, Method::get, std::move(path));
}

}  // namespace

// The strings are the names under which callers reach the commands; renaming one here breaks its
// callers.
void register_room_commands(app::CommandTable& table) {
  table.add("sarnet_create_room", &create_room);
  table.add("sarnet_delete_room", &delete_room);
  table.add("sarnet_room_route", &room_route);
  table.add("sarnet_voice_ice", &voice_ice);
}

}  // namespace quorlen::sarnet
