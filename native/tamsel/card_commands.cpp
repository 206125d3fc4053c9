/*
 * Serves the study-card and training commands by translating each into one request to the service.
 * Arguments are decoded first, then checked, and only then placed in a path, query or JSON body,
 * because the path code relies on identifiers that have already passed. Requests without a body go
 * through relay and those with one through relay_json. Nothing is cached here, so each call asks
 * the service afresh.
 */
#include <string>
#include <vector>

#include "app/args.hpp"
#include "app/result.hpp"
#include "auth/query.hpp"
#include "records/tamsel.hpp"
#include "tamsel/card_checks.hpp"
#include "tamsel/command_groups.hpp"
#include "tamsel/hex_identifier.hpp"
#include "tamsel/relay.hpp"

namespace quorlen::tamsel {
namespace {

using app::Args;
using app::CommandContext;
using app::CommandResult;
using app::Payload;
using auth::Method;

constexpr const char* kCardsPath = "/api/tamsel/cards";

// Shared by create_card and update_card, so a PATCH carries the same full set of fields as a POST,
// not just the changed ones.
std::string card_body(const records::TamselCardInput& card) { return records::encode(card).dump(); }

asio::awaitable<CommandResult> cards(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(q, args.get<std::string>("q"));
  QUORLEN_CO_TRY(theme, args.get<std::string>("theme"));
  QUORLEN_CO_TRY(offset, args.get<std::uint32_t>("offset"));
  QUORLEN_CO_TRY(limit, args.get<std::uint32_t>("limit"));
  // The numbers are checked before the texts, so a limit of 0 together with an overlong q reports
  // the page error.
  QUORLEN_CO_CHECK(validate_card_query(q, theme, offset, limit));
  // All four parameters always, in this order: the service keys its paging on the full query.
  std::string path = std::string(kCardsPath) + "?limit=" + std::to_string(limit) +
                     "&offset=" + std::to_string(offset) + "&q=" + auth::escape_query_value(q) +
                     "&theme=" + auth::escape_query_value(theme);
  // The path is not used again, so it is moved into the relay's own parameter.
  co_return co_await relay(context, Method::get, std::move(path));
}

asio::awaitable<CommandResult> create_card(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::TamselCardInput>("input"));
  QUORLEN_CO_CHECK(validate_tamsel_card_fields(input));
  co_return co_await relay_json(context, Method::post, kCardsPath, card_body(input));
}

asio::awaitable<CommandResult> update_card(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(card_id, args.get<std::string>("cardId"));
  QUORLEN_CO_TRY(input, args.get<records::TamselCardInput>("input"));
  // The identifier is judged before the fields: a call with both faults reports the identifier.
  // Passing it also makes the unescaped append to the path below sound.
  if (!validate_hex_identifier(card_id)) co_return fail(kCardIdInvalid);
  QUORLEN_CO_CHECK(validate_tamsel_card_fields(input));
  co_return co_await relay_json(context, Method::patch, std::string(kCardsPath) + "/" + card_id,
                                card_body(input));
}

asio::awaitable<CommandResult> delete_card(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(card_id, args.get<std::string>("cardId"));
  if (!validate_hex_identifier(card_id)) co_return fail(kCardIdInvalid);
  // The service's JSON reply goes back to the page as read, unlike delete_event, which replaces it
  // with null.
  co_return co_await relay(context, Method::del, std::string(kCardsPath) + "/" + card_id);
}

asio::awaitable<CommandResult> delete_cards(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(card_ids, args.get<std::vector<std::string>>("cardIds"));
  // Has to run before card_ids is moved into the selection, after which the vector must not be
  // read. An empty list stops here, so a bulk delete never goes out without identifiers.
  QUORLEN_CO_CHECK(validate_card_selection(card_ids));
  // Repeats are sent as given: the service counts what it actually removed.
  const records::TamselCardSelection selection{std::move(card_ids)};
  // The identifiers travel in the body of a DELETE on the collection path, which is why this uses
  // relay_json where delete_card uses relay.
  co_return co_await relay_json(context, Method::del, kCardsPath,
                                records::encode(selection).dump());
}

// Takes no arguments, so the payload stays unnamed and whatever it holds is ignored.
asio::awaitable<CommandResult> bootstrap(const CommandContext& context, const Payload&) {
  co_return co_await relay(context, Method::get, "/api/tamsel/bootstrap");
}

asio::awaitable<CommandResult> train_next(const CommandContext& context, const Payload&) {
  co_return co_await relay(context, Method::get, "/api/tamsel/train/next");
}

asio::awaitable<CommandResult> progress(const CommandContext& context, const Payload&) {
  co_return co_await relay(context, Method::get, "/api/tamsel/progress");
}

asio::awaitable<CommandResult> grade(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(card_id, args.get<std::string>("cardId"));
  QUORLEN_CO_TRY(action, args.get<std::string>("action"));
  if (!validate_hex_identifier(card_id)) co_return fail(kCardIdInvalid);
  QUORLEN_CO_CHECK(validate_grade_action(action));
  // A list of pairs that each start with a string becomes a JSON object, for example
  // {"action":"forgot","cardId":"0123abcd"}.
  const nlohmann::json body = {{"action", action}, {"cardId", card_id}};
  co_return co_await relay_json(context, Method::post, "/api/tamsel/train/grade", body.dump());
}

}  // namespace

// Callers find a handler by these strings alone; the functions themselves cannot be seen from
// outside.
void register_card_commands(app::CommandTable& table) {
  table.add("tamsel_cards", cards);
  table.add("tamsel_create_card", create_card);
  table.add("tamsel_update_card", update_card);
  table.add("tamsel_delete_card", delete_card);
  table.add("tamsel_delete_cards", delete_cards);
  table.add("tamsel_bootstrap", bootstrap);
  table.add("tamsel_train_next", train_next);
  table.add("tamsel_progress", progress);
  table.add("tamsel_grade", grade);
}

}  // namespace quorlen::tamsel
