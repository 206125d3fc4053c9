/*
 * Turns the planner's page commands into requests to the service. A handler decodes its arguments
 * from the payload, runs the checks that apply to them, and then awaits one relayed request, so a
 * rejected argument ends the call before anything is sent. The handlers keep no state between
 * calls and have internal linkage; register_almeric_commands is what makes them reachable.
 */
#include <string>
#include <vector>

#include "app/args.hpp"
#include "app/result.hpp"
#include "auth/query.hpp"
#include "records/tamsel.hpp"
#include "tamsel/almeric_checks.hpp"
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

constexpr const char* kEventsPath = "/api/tamsel/almeric/events";

asio::awaitable<CommandResult> bootstrap(const CommandContext& context, const Payload&) {
  co_return co_await relay(context, Method::get, "/api/tamsel/almeric/bootstrap");
}

asio::awaitable<CommandResult> events(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(include_past, args.get<bool>("includePast"));
  // The flag travels as 1 or 0, not as a word: true asks for
  // /api/tamsel/almeric/events?includePast=1.
  co_return co_await relay(context, Method::get,
                           std::string(kEventsPath) + "?includePast=" + (include_past ? "1" : "0"));
}

asio::awaitable<CommandResult> create_event(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::AlmericEventInput>("input"));
  // Has to pass before the body is built; the first broken rule supplies the error sentence.
  QUORLEN_CO_CHECK(validate_almeric_event(input));
  co_return co_await relay_json(context, Method::post, kEventsPath, json_body_almeric_event(input));
}

asio::awaitable<CommandResult> update_event(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(event_id, args.get<std::string>("eventId"));
  // Both arguments are decoded before either is checked, so an undecodable input is reported even
  // when the identifier is also bad.
  QUORLEN_CO_TRY(input, args.get<records::AlmericEventInput>("input"));
  // validate_hex_identifier returns a plain bool without a sentence, so the error is chosen here
  // and not through QUORLEN_CO_CHECK. It must come before the path is built: the identifier is
  // appended unescaped, and a slash or question mark in it would change the request target.
  if (!validate_hex_identifier(event_id)) co_return fail(kAlmericIdInvalid);
  QUORLEN_CO_CHECK(validate_almeric_event(input));
  co_return co_await relay_json(context, Method::patch, std::string(kEventsPath) + "/" + event_id,
                                json_body_almeric_event(input));
}

asio::awaitable<CommandResult> delete_event(const CommandContext& context,
                                            const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(event_id, args.get<std::string>("eventId"));
  // An empty identifier fails here too; otherwise the DELETE would go to the events path with
  // nothing after the slash.
  if (!validate_hex_identifier(event_id)) co_return fail(kAlmericIdInvalid);
  // The reply must still be JSON, but the page has no use for it.
  QUORLEN_CO_TRY(reply, co_await relay(context, Method::del,
                                       std::string(kEventsPath) + "/" + event_id));
  (void)reply;
  // Success is reported as null, whatever the service replied.
  co_return nullptr;
}

asio::awaitable<CommandResult> day(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(date, args.get<std::string>("date"));
  // Shape only: 2025-02-30 passes and is left for the service to judge.
  QUORLEN_CO_CHECK(validate_almeric_date(date));
  co_return co_await relay(context, Method::get,
                           "/api/tamsel/almeric/day?date=" + auth::escape_query_value(date));
}

asio::awaitable<CommandResult> save_day(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(input, args.get<records::AlmericDayInput>("input"));
  // Plans before the diary: a day with both faults reports its plans.
  QUORLEN_CO_CHECK(validate_almeric_date(input.date));
  QUORLEN_CO_CHECK(validate_almeric_plans(input.plans));
  QUORLEN_CO_CHECK(validate_almeric_diary(input.diary));
  // One PUT carries the date, the diary and the plans together; save_diary and save_plans send the
  // date with just their own part.
  co_return co_await relay_json(context, Method::put, "/api/tamsel/almeric/day",
                                json_body_almeric_save_day(input));
}

asio::awaitable<CommandResult> save_diary(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(date, args.get<std::string>("date"));
  QUORLEN_CO_TRY(diary, args.get<records::AlmericDiaryInput>("diary"));
  QUORLEN_CO_CHECK(validate_almeric_date(date));
  QUORLEN_CO_CHECK(validate_almeric_diary(diary));
  nlohmann::json body = nlohmann::json::object();
  body["date"] = date;
  // Assignment order does not matter, because the object sorts its keys: date is written before
  // diary either way.
  body["diary"] = almeric_diary_input_to_value(diary);
  co_return co_await relay_json(context, Method::put, "/api/tamsel/almeric/diary", body.dump());
}

asio::awaitable<CommandResult> save_plans(const CommandContext& context, const Payload& payload) {
  const Args args(context, payload);
  QUORLEN_CO_TRY(date, args.get<std::string>("date"));
  QUORLEN_CO_TRY(plans, args.get<std::vector<records::AlmericPlanInput>>("plans"));
  QUORLEN_CO_CHECK(validate_almeric_date(date));
  QUORLEN_CO_CHECK(validate_almeric_plans(plans));
  nlohmann::json body = nlohmann::json::object();
  body["date"] = date;
  // Set before the loop so that an empty list is sent as "plans":[]. Without this line the loop
  // would never touch the key and the body would carry only the date.
  body["plans"] = nlohmann::json::array();
  for (const auto& plan : plans) body["plans"].push_back(almeric_plan_input_to_value(plan));
  co_return co_await relay_json(context, Method::put, "/api/tamsel/almeric/plans", body.dump());
}

}  // namespace

// These strings are the names callers use, so renaming a handler is harmless but changing a string
// is not. The card group also has a function called bootstrap; internal linkage and distinct table
// names keep the two apart.
void register_almeric_commands(app::CommandTable& table) {
  table.add("tamsel_almeric_bootstrap", bootstrap);
  table.add("tamsel_almeric_events", events);
  table.add("tamsel_almeric_create_event", create_event);
  table.add("tamsel_almeric_update_event", update_event);
  table.add("tamsel_almeric_delete_event", delete_event);
  table.add("tamsel_almeric_day", day);
  table.add("tamsel_almeric_save_day", save_day);
  table.add("tamsel_almeric_save_diary", save_diary);
  table.add("tamsel_almeric_save_plans", save_plans);
}

}  // namespace quorlen::tamsel
