/*
 * Turns messaging commands into HTTP requests to the service. A command decodes its arguments,
 * checks or normalises those that need it, builds a path and perhaps a JSON body, and passes them
 * to send_plain or send_json, which attach the shared timeout and parse the reply.
 * Acknowledgements go through as_null, which still waits for the reply and reports its errors but
 * drops its value. The first failing step ends the command with its error, so a rejected argument
 * causes no request.
 */
#include "pelta/service_commands.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "auth/query.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "pelta/username.hpp"
#include "records/identifier.hpp"
#include "records/pelta.hpp"

namespace quorlen::pelta {

using nlohmann::json;
using auth::Method;

namespace {

// Applied to each request sent from here, with or without a body.
constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(30);

// A request without a body; the reply's JSON value.
CommandTask send_plain(const CommandContext& context, Method method, std::string path) {
  // Built before the co_await: GCC 12 mishandles brace-initialised temporaries that
  // live across a suspension point.
  auth::ServiceRequest request;
  request.timeout = kTimeout;
  request.method = method;
  request.path = std::move(path);
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

// A request with a JSON body (keys already in their order); the reply's JSON value.
CommandTask send_json(const CommandContext& context, Method method, std::string path,
                      const json& body) {
  // The body is held by reference and the task starts only when awaited, so the caller must keep
  // its json alive until then. After this line only the text is used.
  std::string text = body.dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path),
                                                            std::move(text), kTimeout));
  co_return auth::read_json_response(reply);
}

// The reply is read and must be JSON, then the page gets null.
CommandTask as_null(CommandTask sending) {
  // A failed send or an unreadable reply returns from here with its error; only a good reply
  // becomes null.
  QUORLEN_CO_TRY(value, co_await std::move(sending));
  (void)value;
  co_return json(nullptr);
}

// The three receipt lists: the same steps with their own path and sentence.
CommandTask send_message_id_list(const CommandContext& context, const Payload& payload,
                                 std::string path, const char* invalid) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(ids, args.get<std::vector<std::string>>("messageIds"));
  // Runs before the ids are moved into the body. The caller's sentence goes in as the error text,
  // so each receipt command reports in its own words.
  if (auto checked = check_pelta_message_ids(ids, invalid); !checked)
    co_return fail(std::move(checked).error());
  json body = json::object();
  body["messageIds"] = std::move(ids);
  // The body is a local of this coroutine and stays alive while the nested send is awaited.
  co_return co_await as_null(send_json(context, Method::post, std::move(path), body));
}

}  // namespace

CommandTask pelta_inbox(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  // The cursor is optional, so a caller can ask for a page without naming a starting point.
  QUORLEN_CO_TRY(cursor, args.get<std::optional<std::string>>("cursor"));
  QUORLEN_CO_TRY(limit, args.get<std::uint32_t>("limit"));
  // The inbox pages forward with "after"; history and bootstrap page with "before".
  QUORLEN_CO_TRY(path, auth::page_query("/api/pelta/inbox", "after", cursor, limit));
  co_return co_await send_plain(context, Method::get, std::move(path));
}

CommandTask pelta_history(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(username, args.get<std::string>("username"));
  QUORLEN_CO_TRY(owner, args.get<std::string>("owner"));
  QUORLEN_CO_TRY(cursor, args.get<std::optional<std::string>>("cursor"));
  QUORLEN_CO_TRY(limit, args.get<std::uint32_t>("limit"));
  // The normalised name, not the text as typed, goes into the path.
  const auto name = normalize_pelta_username(username);
  if (!name) co_return fail("Pelta history user is invalid.");
  // With only these two words let through, owner can be added to the query string below without
  // escaping.
  if (owner != "peer" && owner != "self") co_return fail("Pelta history owner is invalid.");
  QUORLEN_CO_TRY(path, auth::page_query("/api/pelta/history/" + *name, "before", cursor, limit));
  // Joined with "&" because page_query has already started the query string.
  path += "&owner=" + owner;
  co_return co_await send_plain(context, Method::get, std::move(path));
}

CommandTask pelta_bootstrap(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(cursor, args.get<std::optional<std::string>>("cursor"));
  QUORLEN_CO_TRY(limit, args.get<std::uint32_t>("limit"));
  QUORLEN_CO_TRY(path, auth::page_query("/api/pelta/bootstrap", "before", cursor, limit));
  co_return co_await send_plain(context, Method::get, std::move(path));
}

CommandTask pelta_live_ticket(const CommandContext& context, const Payload&) {
  std::string path = "/api/pelta/live-ticket";
  co_return co_await send_plain(context, Method::post, std::move(path));
}

CommandTask pelta_search_users(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(query, args.get<std::string>("query"));
  // A query that cannot be a user name finds nobody; the service is not asked.
  const auto name = normalize_pelta_username(query);
  if (!name) co_return json::array();
  auth::ServiceRequest request;
  request.timeout = kTimeout;
  request.method = Method::get;
  request.path = "/api/pelta/users?q=" + *name;
  // Sent directly and not through send_plain, because the reply is read as a typed record and not
  // as plain JSON.
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  QUORLEN_CO_TRY(users, auth::read_json_response_as<records::PeltaUsersResponse>(reply));
  // Only the list leaves the command; the object that wrapped it in the reply is dropped.
  co_return json(std::move(users.users));
}

CommandTask pelta_update_storage(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(selected, args.get<std::string>("selectedNodeId"));
  QUORLEN_CO_TRY(stack_limit, args.get<std::uint64_t>("stackLimitBytes"));
  // The word "public" stands in place of a node id and skips the UUID check. Other values are
  // checked but sent in the form they were given.
  if (selected != "public" && !records::is_uuid_identifier(selected))
    co_return fail(records::kInvalidIdentifier);
  json body = json::object();
  body["selectedNodeId"] = selected;
  body["stackLimitBytes"] = stack_limit;
  std::string path = "/api/pelta/storage";
  co_return co_await send_json(context, Method::patch, std::move(path), body);
}

CommandTask pelta_create_delivery(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::PeltaDeliveryInput>("input"));
  // Both ids must pass before the storage word is looked at, so a bad id is the error reported
  // when both are wrong.
  if (!records::is_uuid_identifier(input.id) || !records::is_uuid_identifier(input.nodeId))
    co_return fail(records::kInvalidIdentifier);
  if (input.storage != "private" && input.storage != "public")
    co_return fail("Message storage is invalid.");
  const json body = records::encode(input);
  std::string path = "/api/pelta/deliveries";
  co_return co_await send_json(context, Method::post, std::move(path), body);
}

CommandTask pelta_acknowledge(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(delivery_id, args.get<std::string>("deliveryId"));
  // The parsed text is used for the path in place of the caller's spelling, so different spellings
  // of one id address the same delivery.
  QUORLEN_CO_TRY(canonical, records::parse_uuid_identifier(delivery_id));
  std::string path = "/api/pelta/deliveries/" + canonical;
  co_return co_await as_null(send_plain(context, Method::del, std::move(path)));
}

// Not a coroutine: it returns the task of the shared helper. The path is copied into that task,
// but context and payload are held by reference and must outlive it.
CommandTask pelta_mark_read(const CommandContext& context, const Payload& payload) {
  return send_message_id_list(context, payload, "/api/pelta/read",
                              "Pelta read receipts are invalid.");
}

CommandTask pelta_acknowledge_deletions(const CommandContext& context, const Payload& payload) {
  return send_message_id_list(context, payload, "/api/pelta/deletions/ack",
                              "Pelta deletion receipts are invalid.");
}

CommandTask pelta_confirm_cleanup(const CommandContext& context, const Payload& payload) {
  return send_message_id_list(context, payload, "/api/pelta/cloud-cleanup",
                              "Pelta cleanup is invalid.");
}

CommandTask pelta_acknowledge_conversation_deletions(const CommandContext& context,
                                                     const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(names, args.get<std::vector<std::string>>("peerUsernames"));
  // An empty list passes and is sent as an empty array. The && in the loop stops calling the name
  // check once the list has failed.
  bool valid = names.size() <= kMaxListLength;
  // Names must already be valid as given; unlike the single-user commands, this one does not
  // normalise them.
  for (const auto& name : names) valid = valid && is_pelta_username(name);
  if (!valid) co_return fail("Pelta conversation deletion receipts are invalid.");
  json body = json::object();
  body["peerUsernames"] = std::move(names);
  std::string path = "/api/pelta/conversation-deletions/ack";
  co_return co_await as_null(send_json(context, Method::post, std::move(path), body));
}

CommandTask pelta_delete_message(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(message_id, args.get<std::string>("messageId"));
  QUORLEN_CO_TRY(peer, args.get<std::string>("peerUsername"));
  // The id is parsed before the peer is normalised, so a call with both wrong reports the id.
  QUORLEN_CO_TRY(canonical, records::parse_uuid_identifier(message_id));
  const auto name = normalize_pelta_username(peer);
  if (!name) co_return fail("Pelta message recipient is invalid.");
  json body = json::object();
  body["peerUsername"] = *name;
  std::string path = "/api/pelta/messages/" + canonical;
  // A DELETE that carries a body: the path names the message and the body names the peer. The
  // service's reply goes back to the caller, not null.
  co_return co_await send_json(context, Method::del, std::move(path), body);
}

CommandTask pelta_delete_conversation(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(peer, args.get<std::string>("peerUsername"));
  const auto name = normalize_pelta_username(peer);
  if (!name) co_return fail("Pelta conversation user is invalid.");
  std::string path = "/api/pelta/conversations/" + *name;
  co_return co_await send_plain(context, Method::del, std::move(path));
}

}  // namespace quorlen::pelta
