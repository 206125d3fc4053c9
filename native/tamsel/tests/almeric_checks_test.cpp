/*
 * Pins down the planner's checks and request bodies without sending a request. The checks are
 * tried at a limit and one past it, and with two faults at once to fix which is reported. error_of
 * folds a result into a string so success and failure fit one table, and decode_arg feeds raw JSON
 * through the argument decoder the commands use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/args.hpp"
#include "tamsel/almeric_checks.hpp"

namespace quorlen::tamsel {
namespace {

using nlohmann::json;
using records::AlmericDayInput;
using records::AlmericDiaryInput;
using records::AlmericEventInput;
using records::AlmericPlanInput;

// Counts copies of the unit, not bytes: 256 copies of kUmlaut are 512 bytes but 256 scalar values,
// which exposes a check that counts bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string kUmlaut = "\xC3\xA4";
// Four bytes, one scalar value.
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kVariationSelector = "\xEF\xB8\x8F";  // U+FE0F

// No error sentence reads "ok", so the two outcomes cannot be confused.
std::string error_of(const Result<void>& r) { return r ? std::string("ok") : r.error(); }

TEST(AlmericDate, Shape) {
  // Impossible dates such as 2025-02-30 pass because only the shape is tested. The full-width
  // digits take three bytes each, giving 18 bytes where 10 are required. The en dash literal is
  // split in two because a hex escape would otherwise swallow the digits that follow it.
  const std::pair<std::string, bool> cases[] = {
      {"2025-03-01", true},  {"2025-02-30", true},   {"9999-99-99", true},
      {"0000-00-00", true},  {"2025-13-45", true},   {"2025-3-01", false},
      {"2025-03-1", false},  {"2025-03-011", false}, {"2025/03/01", false},
      {" 2025-03-1", false}, {"2025\xE2\x80\x93" "03-01", false},  // en dash
      {"２０２５-03-01", false}, {"", false},
  };
  for (const auto& [date, valid] : cases)
    EXPECT_EQ(error_of(validate_almeric_date(date)),
              valid ? "ok" : "The Almericvesket date is invalid.")
        << date;
}

TEST(AlmericDiary, MoodAndText) {
  const std::string bad = "Almericvesket diary content is invalid.";
  // The values are mood, planState and text in that order. Five emoji with selectors look like
  // five characters but count as ten against the mood limit of 8, while 16,000 umlauts pass
  // although they fill 32,000 bytes.
  const std::pair<AlmericDiaryInput, std::string> cases[] = {
      {{"", nullptr, ""}, "ok"},
      {{repeat(kEmoji, 8), json::object(), "x"}, "ok"},
      {{repeat(kEmoji, 9), nullptr, ""}, bad},
      // An emoji with a variation selector is two scalar values.
      {{repeat(kEmoji + kVariationSelector, 5), nullptr, ""}, bad},
      {{"", nullptr, repeat(kUmlaut, 16'000)}, "ok"},
      {{"", nullptr, repeat("a", 16'001)}, bad},
  };
  for (const auto& [diary, expected] : cases)
    EXPECT_EQ(error_of(validate_almeric_diary(diary)), expected) << diary.mood.size();
}

// A valid event with the reminder on and an offset of 30, so that each case below breaks, or
// relaxes, just what it edits. The unnamed false is notifyAtEventTime.
AlmericEventInput good_event() { return {"", "2025-03-01T10:00:00Z", false, 30u, true, "Zahnarzt"}; }

TEST(AlmericEvent, ChecksInOrder) {
  const std::string title = "Almericvesket event title is invalid.";
  const std::string details = "Almericvesket event details are invalid.";
  const std::string reminder = "Almericvesket reminder interval is invalid.";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(AlmericEventInput&);
    std::string expected;
  };
  // The "title first" case breaks the title and eventAt together and expects the title's sentence.
  // The last three cases show that the offset is not looked at while the reminder is off.
  const Case cases[] = {
      {"good", [](AlmericEventInput&) {}, "ok"},
      {"title spaces", [](AlmericEventInput& e) { e.title = "   "; }, title},
      {"title U+3000", [](AlmericEventInput& e) { e.title = "\xE3\x80\x80"; }, title},
      {"title padded", [](AlmericEventInput& e) { e.title = "  Arzt  "; }, "ok"},
      {"title 256", [](AlmericEventInput& e) { e.title = repeat(kUmlaut, 256); }, "ok"},
      {"title 257", [](AlmericEventInput& e) { e.title = repeat("a", 257); }, title},
      {"title first", [](AlmericEventInput& e) { e.title = repeat("a", 300); e.eventAt = ""; }, title},
      {"description 2000", [](AlmericEventInput& e) { e.description = repeat("a", 2000); }, "ok"},
      {"description 2001", [](AlmericEventInput& e) { e.description = repeat("a", 2001); }, details},
      {"eventAt free form", [](AlmericEventInput& e) { e.eventAt = "tomorrow"; }, "ok"},
      {"eventAt blank", [](AlmericEventInput& e) { e.eventAt = " "; }, details},
      {"reminder absent", [](AlmericEventInput& e) { e.remindOffsetMin.reset(); }, reminder},
      {"reminder 0", [](AlmericEventInput& e) { e.remindOffsetMin = 0u; }, reminder},
      {"reminder 1", [](AlmericEventInput& e) { e.remindOffsetMin = 1u; }, "ok"},
      {"reminder 43200", [](AlmericEventInput& e) { e.remindOffsetMin = 43'200u; }, "ok"},
      {"reminder 43201", [](AlmericEventInput& e) { e.remindOffsetMin = 43'201u; }, reminder},
      {"reminder off 0", [](AlmericEventInput& e) { e.reminderEnabled = false; e.remindOffsetMin = 0u; }, "ok"},
      {"reminder off 100000", [](AlmericEventInput& e) { e.reminderEnabled = false; e.remindOffsetMin = 100'000u; }, "ok"},
      {"reminder off none", [](AlmericEventInput& e) { e.reminderEnabled = false; e.remindOffsetMin.reset(); }, "ok"},
  };
  for (const auto& c : cases) {
    // Built anew for each case so that one edit cannot leak into the next.
    auto event = good_event();
    c.edit(event);
    EXPECT_EQ(error_of(validate_almeric_event(event)), c.expected) << c.name;
  }
}

// All n plans share one identifier, so the passing case of 80 also shows that duplicates are
// accepted.
std::vector<AlmericPlanInput> plans(std::size_t n) {
  return std::vector<AlmericPlanInput>(n, AlmericPlanInput{false, std::nullopt, "0123abcd", "x"});
}

TEST(AlmericPlans, CountThenEachPlan) {
  EXPECT_EQ(error_of(validate_almeric_plans({})), "ok");
  EXPECT_EQ(error_of(validate_almeric_plans(plans(80))), "ok");
  // One plan over the limit and a bad identifier in the first: the count must be reported, since
  // it is checked before any plan is looked at.
  auto many = plans(81);
  many[0].id = "xyz";
  EXPECT_EQ(error_of(validate_almeric_plans(many)), "Too many Almericvesket plans.");

  // The first plan is too long and the second has a bad identifier. Expecting the length error
  // proves that plans are checked one after another, not all identifiers first.
  const std::vector<AlmericPlanInput> long_first = {{false, std::nullopt, "0123abcd", repeat("a", 600)},
                                                    {false, std::nullopt, "xyz", ""}};
  EXPECT_EQ(error_of(validate_almeric_plans(long_first)), "A Almericvesket plan is too long.");
  // Within a single plan the order is the reverse: identifier, then text.
  const std::vector<AlmericPlanInput> bad_id_long = {{false, std::nullopt, "xyz", repeat("a", 600)}};
  EXPECT_EQ(error_of(validate_almeric_plans(bad_id_long)), "The Almericvesket identifier is invalid.");
  // Sits on the upper limits: 32 uppercase digits and 512 two-byte letters. The empty text in the
  // second plan shows that a plan may be blank.
  const std::vector<AlmericPlanInput> limits = {{true, "2025-01-01", repeat("F", 32), repeat(kUmlaut, 512)},
                                                {false, std::nullopt, "abcdef01", ""}};
  EXPECT_EQ(error_of(validate_almeric_plans(limits)), "ok");
  // Seven digits, 33 digits, a hyphen within an allowed length of eight, and a hyphenated UUID of
  // 36 characters.
  for (const char* id : {"0123abc", "0123456789abcdef0123456789abcdef0", "0123-567",
                         "550e8400-e29b-41d4-a716-446655440000"}) {
    const std::vector<AlmericPlanInput> one = {{false, std::nullopt, id, ""}};
    EXPECT_EQ(error_of(validate_almeric_plans(one)), "The Almericvesket identifier is invalid.") << id;
  }
  // One past the limit of 512, with a valid identifier so that the length is the only fault.
  const std::vector<AlmericPlanInput> too_long = {{false, std::nullopt, "abcdef01", repeat("a", 513)}};
  EXPECT_EQ(error_of(validate_almeric_plans(too_long)), "A Almericvesket plan is too long.");
}

template <class T>
Result<T> decode_arg(const char* command, const char* key, const json& value) {
  // The double braces build an object with a single key, the shape in which a command receives its
  // arguments.
  const app::Payload payload = json{{key, value}};
  return app::Args(command, payload).get<T>(key);
}

TEST(AlmericRecords, DecodingAndBodies) {
  // The keys are listed out of order here, yet the expected body has them sorted. The padded title
  // and the offset of 0 must come through unchanged, as the reminder is off.
  const json event = {{"description", "d"},  {"eventAt", "2025-03-01T10:00:00Z"},
                      {"notifyAtEventTime", true}, {"reminderEnabled", false},
                      {"title", "  Arzt  "}, {"remindOffsetMin", 0}};
  auto decoded = decode_arg<AlmericEventInput>("tamsel_almeric_create_event", "input", event);
  // An assertion, not an expectation, because the next statement dereferences the result.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(json_body_almeric_event(*decoded),
            R"({"description":"d","eventAt":"2025-03-01T10:00:00Z","notifyAtEventTime":true,)"
            R"("remindOffsetMin":0,"reminderEnabled":false,"title":"  Arzt  "})");

  const std::string prefix = "invalid args `input` for command `tamsel_almeric_create_event`: ";
  // 4294967296 is 2 to the power of 32, one more than a u32 can hold. Integers out of range are
  // called an invalid value, whereas a fraction or a string is an invalid type, even "30", which
  // is not converted.
  const std::pair<json, std::string> failures[] = {
      {-5, "invalid value: integer `-5`, expected u32"},
      {4294967296ull, "invalid value: integer `4294967296`, expected u32"},
      {1.5, "invalid type: floating point `1.5`, expected u32"},
      {"30", "invalid type: string \"30\", expected u32"},
  };
  for (const auto& [offset, text] : failures) {
    auto bad = event;
    bad["remindOffsetMin"] = offset;
    EXPECT_EQ(decode_arg<AlmericEventInput>("tamsel_almeric_create_event", "input", bad).error(),
              prefix + text);
  }
  // A missing offset decodes to an empty optional and is written as null; the key is not dropped
  // from the body.
  auto no_offset = event;
  no_offset.erase("remindOffsetMin");
  EXPECT_NE(json_body_almeric_event(
                *decode_arg<AlmericEventInput>("tamsel_almeric_create_event", "input", no_offset))
                .find(R"("remindOffsetMin":null,"reminderEnabled":false)"),
            std::string::npos);

  // planState comes back with sorted keys; createdDate absent is sent as null; extra keys drop.
  const json day = {{"date", "2025-03-01"},
                    {"weather", "rain"},
                    {"diary", {{"text", "t"}, {"mood", ""}, {"planState", json::parse(R"({"b":1,"a":{"d":true,"c":false}})")}}},
                    {"plans", {{{"text", "p"}, {"id", "ABCDEF01"}, {"accent", true}}, json{false, "2025-02-28", "abcdef01", ""}}}};
  // The second plan is given as an array and read by position: accent, createdDate, id, text. Both
  // forms must be encoded as objects, and the uppercase identifier keeps its case.
  auto decoded_day = decode_arg<AlmericDayInput>("tamsel_almeric_save_day", "input", day);
  ASSERT_TRUE(decoded_day.has_value()) << decoded_day.error();
  EXPECT_EQ(json_body_almeric_save_day(*decoded_day),
            R"({"date":"2025-03-01","diary":{"mood":"","planState":{"a":{"c":false,"d":true},"b":1},"text":"t"},)"
            R"("plans":[{"accent":true,"createdDate":null,"id":"ABCDEF01","text":"p"},)"
            R"({"accent":false,"createdDate":"2025-02-28","id":"abcdef01","text":""}]})");

  // The positional form needs all four elements; a missing last one is an error and is not filled
  // with an empty text.
  EXPECT_EQ(decode_arg<std::vector<AlmericPlanInput>>("tamsel_almeric_save_plans", "plans",
                                                      json::array({json{false, nullptr, "abcdef01"}}))
                .error(),
            "invalid args `plans` for command `tamsel_almeric_save_plans`: invalid length 3, "
            "expected struct AlmericPlanInput with 4 elements");
  // Unlike createdDate and remindOffsetMin, planState may not be left out: its absence is a
  // decoding error, reported before any check could run.
  EXPECT_EQ(decode_arg<AlmericDiaryInput>("tamsel_almeric_save_diary", "diary",
                                          json{{"mood", ""}, {"text", ""}})
                .error(),
            "invalid args `diary` for command `tamsel_almeric_save_diary`: missing field `planState`");
}

}  // namespace
}  // namespace quorlen::tamsel
