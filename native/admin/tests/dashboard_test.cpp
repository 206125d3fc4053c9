/*
 * Checks the reading and writing of administration replies by exact text: a JSON reply is decoded
 * into a record, the record is written back, and the result must equal a fixed string. The refusal
 * tests reuse the same two good replies, one for the dashboard and one for the usage report, as
 * the base for broken variants made with replace_once. A further test drives write_f64 directly,
 * since number layout is part of the expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/dashboard.hpp"
#include "admin/record_writer.hpp"

namespace quorlen::admin {
namespace {

// A reply as a service might send it: members shuffled, unknown keys at every level, the
// worker capacity and one user in array form, and white space around the value.
constexpr const char* kShuffledReply = R"(
  {
    "users": [
      {"username": "ada", "status": "active", "role": "superadmin", "online": true,
       "lastSeenAt": 1700000100, "id": "AbCdEfGhIjKlMnOpQr-_09", "createdAt": 1700000000,
       "activeSessions": 2, "avatar": {"deep": [1, {"x": null}]}},
      [0, -5, "ZZZZZZZZZZZZZZZZZZZZZZ", 0, false, "user", "suspended", "b\"o\\b\n\u0001"]
    ],
    "usage": {"totalUsers": 2, "onlineUsers": 1, "activeSessions": 2, "extra": "x"},
    "generatedAt": -1,
    "future": [true],
    "capacity": {
      "worker": [10, 5, 134217728, 100000, 100, 6, 400, 50, 3145728],
      "turn": {"overageUsdPerGb": 2, "egressBytesMonthly": 1000000000000},
      "r2": {"storageBytesMonthly": 10737418240, "classBOperationsMonthly": 10000000,
             "classAOperationsMonthly": 1000000},
      "d1": {"timeTravelDays": 30, "rowsWrittenDaily": 100000, "rowsReadDaily": 5000000,
             "databases": 10, "databaseBytes": 524288000,
             "accountStorageBytes": 5368709120, "note": "free plan"}
    }
  }
)";

// The one accepted output for kShuffledReply. Unknown keys such as avatar, extra and note are
// gone, and array-form values have regained their keys: the worker array's first number, 10, is
// cpuMsPerRequest and its ninth, 3145728, is workerBytes. The absent optional fields cloudflare
// and databaseBytes appear as null, and overageUsdPerGb, sent as 2, is written 2.0 because it is a
// double.
constexpr const char* kShuffledWritten =
    R"({"capacity":{"d1":{"accountStorageBytes":5368709120,"databaseBytes":524288000,)"
    R"("databases":10,"rowsReadDaily":5000000,"rowsWrittenDaily":100000,"timeTravelDays":30},)"
    R"("r2":{"classAOperationsMonthly":1000000,"classBOperationsMonthly":10000000,)"
    R"("storageBytesMonthly":10737418240},"turn":{"egressBytesMonthly":1000000000000,)"
    R"("overageUsdPerGb":2.0},"worker":{"cpuMsPerRequest":10,"cronTriggers":5,)"
    R"("memoryBytes":134217728,"requestsDaily":100000,"scripts":100,)"
    R"("simultaneousConnections":6,"startupMs":400,"subrequestsPerRequest":50,)"
    R"("workerBytes":3145728}},"generatedAt":-1,"usage":{"activeSessions":2,"cloudflare":null,)"
    R"("databaseBytes":null,"onlineUsers":1,"totalUsers":2},"users":[{"activeSessions":2,)"
    R"("createdAt":1700000000,"id":"AbCdEfGhIjKlMnOpQr-_09","lastSeenAt":1700000100,)"
    R"("online":true,"role":"superadmin","status":"active","username":"ada"},)"
    R"({"activeSessions":0,"createdAt":-5,"id":"ZZZZZZZZZZZZZZZZZZZZZZ","lastSeenAt":0,)"
    R"("online":false,"role":"user","status":"suspended","username":"b\"o\\b\n\u0001"}]})";

TEST(DashboardWriter, ShuffledArrayFormExtraKeysGiveExactCompactOutput) {
  auto decoded = deserialize_admin_dashboard(kShuffledReply);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The second user's name holds a quote, a backslash, a newline and the byte 0x01, so this
  // comparison covers both reading escapes and writing them again.
  EXPECT_EQ(*admin_dashboard_to_json(std::move(*decoded)), kShuffledWritten);
}

// Objects list their fields in reverse of the written order, and r2 carries an unknown D1 key that
// must not be taken for d1. The second turn value, 18446744073709551615, is the largest unsigned
// 64-bit number, which a detour through double would change.
constexpr const char* kUsage =
    R"({"worker":{"subrequestsToday":7,"requestsToday":6,"errorsToday":5,"cpuTimeP99Ms":12,)"
    R"("cpuTimeP50Ms":0.5},"turn":[0.25,18446744073709551615,3],"sampledAt":-1,)"
    R"("r2":{"unclassifiedOperationsThisMonth":6,"storageBytes":5,"objectCount":4,)"
    R"("classBOperationsThisMonth":3,"classAOperationsThisMonth":2,"bucketCount":1,"D1":{}},)"
    R"("periods":{"monthlyStartedAt":1698796800,"dailyResetAt":1700006400},)"
    R"("d1":{"writeQueriesToday":8,"storageBytes":7,"rowsWrittenToday":6,"rowsReadToday":5,)"
    R"("responseBytesToday":4,"readQueriesToday":3,"queryLatencyP90Ms":12,"databaseCount":1}})";

// The 12 sent for queryLatencyP90Ms and cpuTimeP99Ms comes back as 12.0 because these fields are
// doubles, while integer counts stay bare. The object form, the array form and the report inside a
// dashboard must all give this same text.
constexpr const char* kUsageWritten =
    R"({"d1":{"databaseCount":1,"queryLatencyP90Ms":12.0,"readQueriesToday":3,)"
    R"("responseBytesToday":4,"rowsReadToday":5,"rowsWrittenToday":6,"storageBytes":7,)"
    R"("writeQueriesToday":8},"periods":{"dailyResetAt":1700006400,"monthlyStartedAt":1698796800},)"
    R"("r2":{"bucketCount":1,"classAOperationsThisMonth":2,"classBOperationsThisMonth":3,)"
    R"("objectCount":4,"storageBytes":5,"unclassifiedOperationsThisMonth":6},"sampledAt":-1,)"
    R"("turn":{"averageConcurrentConnections":0.25,"egressBytesThisMonth":18446744073709551615,)"
    R"("ingressBytesThisMonth":3},"worker":{"cpuTimeP50Ms":0.5,"cpuTimeP99Ms":12.0,)"
    R"("errorsToday":5,"requestsToday":6,"subrequestsToday":7}})";

TEST(UsageWriter, ShuffledArrayFormExtraKeysGiveExactCompactOutput) {
  auto decoded = deserialize_cloudflare_usage_entry(kUsage);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_TRUE(decoded->has_value());
  EXPECT_EQ(cloudflare_usage_to_json(*decoded), kUsageWritten);

  // The literal null is no report and is written back as null.
  auto none = deserialize_cloudflare_usage_entry(" null ");
  // The outer result says that the text was accepted, the inner one whether it held a report.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(cloudflare_usage_to_json(*none), "null");

  // Inside the dashboard the same report is written in place.
  std::string dashboard = kShuffledReply;
  // 12 is the length of the replaced extra member. It sits inside the usage object, where
  // cloudflare and databaseBytes are known fields.
  dashboard.replace(dashboard.find("\"extra\": \"x\""), 12,
                    std::string("\"cloudflare\": ") + kUsage + ", \"databaseBytes\": 42");
  auto with_usage = deserialize_admin_dashboard(dashboard);
  ASSERT_TRUE(with_usage.has_value()) << with_usage.error();
  const std::string written = *admin_dashboard_to_json(std::move(*with_usage));
  // Searching with the neighbouring fields on both sides pins the report's position as well as its
  // text.
  EXPECT_NE(written.find(std::string("\"activeSessions\":2,\"cloudflare\":") + kUsageWritten +
                         ",\"databaseBytes\":42,\"onlineUsers\":1"),
            std::string::npos);
}

// Changes only the first match, so the pattern must reach the intended field first:
// "storageBytes":5 in the usage report is the r2 field, as d1 holds 7. A pattern that is not found
// fails the test but leaves the text alone, because replace would throw for npos.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DashboardReader, RefusesMalformedReplies) {
  const std::string good = kShuffledReply;
  // The unedited reply has to be accepted first; otherwise the refusals below would prove nothing
  // about their edits.
  ASSERT_TRUE(deserialize_admin_dashboard(good).has_value());
  // The overflow cases are one above the unsigned and the signed 64-bit maximum, and the worker
  // array gets eight or ten values where nine are needed. A repeated key is refused even when both
  // values agree or are null. The literal with \x01 is split in two because the escape would
  // otherwise take the following d and a as hex digits.
  const std::pair<const char*, std::string> cases[] = {
      {"empty body", ""},
      {"literal null", "null"},
      {"two values", good + good},
      {"trailing text", good + " x"},
      {"not JSON", "{"},
      {"lastSeenAt null", replace_once(good, "\"lastSeenAt\": 1700000100", "\"lastSeenAt\": null")},
      {"negative count", replace_once(good, "\"totalUsers\": 2", "\"totalUsers\": -2")},
      {"fraction", replace_once(good, "\"totalUsers\": 2", "\"totalUsers\": 1.5")},
      {"exponent integer", replace_once(good, "\"totalUsers\": 2", "\"totalUsers\": 1e3")},
      {"quoted number", replace_once(good, "\"totalUsers\": 2", "\"totalUsers\": \"2\"")},
      {"u64 overflow", replace_once(good, "\"totalUsers\": 2", "\"totalUsers\": 18446744073709551616")},
      {"i64 overflow", replace_once(good, "\"generatedAt\": -1", "\"generatedAt\": 9223372036854775808")},
      {"users absent", replace_once(good, "\"users\":", "\"people\":")},
      {"users null", replace_once(good, "\"future\": [true]", "\"future\": [true], \"users\": null")},
      {"repeated key same value", replace_once(good, "\"generatedAt\": -1", "\"generatedAt\": -1, \"generatedAt\": -1")},
      {"repeated null optional", replace_once(good, "\"extra\": \"x\"", "\"databaseBytes\": null, \"databaseBytes\": null")},
      {"key case differs", replace_once(good, "\"generatedAt\"", "\"GeneratedAt\"")},
      {"array one short", replace_once(good, "[10, 5, 134217728,", "[5, 134217728,")},
      {"array one long", replace_once(good, "3145728]", "3145728, 1]")},
      {"wrong type bool", replace_once(good, "\"online\": true", "\"online\": 1")},
      {"trailing comma", replace_once(good, "\"note\": \"free plan\"}", "\"note\": \"free plan\",}")},
      {"string control char", replace_once(good, "\"ada\"", "\"a\x01" "da\"")},
      {"required null", replace_once(good, "\"onlineUsers\": 1", "\"onlineUsers\": null")},
      {"bad literal", replace_once(good, "\"online\": true", "\"online\": tru")},
  };
  for (const auto& [name, body] : cases)
    EXPECT_FALSE(deserialize_admin_dashboard(body).has_value()) << name;
}

TEST(UsageReader, RefusesMalformedReports) {
  const std::string good = kUsage;
  // An integer field refuses 5.0 although its value is whole, and 1e400 lies beyond the largest
  // double. The second d1 is in array form beside the object, so a repeat is refused across forms
  // as well.
  const std::pair<const char*, std::string> cases[] = {
      {"empty object", "{}"},
      {"nul word", "nul"},
      {"nullx", "nullx"},
      {"storageBytes -1", replace_once(good, "\"storageBytes\":5", "\"storageBytes\":-1")},
      {"readQueriesToday 5.0", replace_once(good, "\"readQueriesToday\":3", "\"readQueriesToday\":5.0")},
      {"d1 spelled D1", replace_once(good, "\"d1\":", "\"D1\":")},
      {"d1 twice", replace_once(good, "\"sampledAt\":-1", "\"sampledAt\":-1,\"d1\":[1,2,3,4,5,6,7,8]")},
      {"turn null", replace_once(good, "\"turn\":[0.25,18446744073709551615,3]", "\"turn\":null")},
      {"errorsToday null", replace_once(good, "\"errorsToday\":5", "\"errorsToday\":null")},
      {"double as text", replace_once(good, "\"cpuTimeP50Ms\":0.5", "\"cpuTimeP50Ms\":\"0.5\"")},
      {"double overflow", replace_once(good, "\"cpuTimeP50Ms\":0.5", "\"cpuTimeP50Ms\":1e400")},
      {"array of five", "[{}, {}, {}, 1, {}]"},
  };
  for (const auto& [name, body] : cases)
    EXPECT_FALSE(deserialize_cloudflare_usage_entry(body).has_value()) << name;

  // In array form with six elements in declaration order it reads and writes as an object.
  const std::string array_form =
      R"([[1,12,3,4,5,6,7,8],[1700006400,1698796800],[1,2,3,4,5,6],-1,[0.25,18446744073709551615,3],[0.5,12,5,6,7]])";
  // Position alone names the fields here: in the first inner array, 1 is databaseCount and 12 is
  // queryLatencyP90Ms.
  auto decoded = deserialize_cloudflare_usage_entry(array_form);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(cloudflare_usage_to_json(*decoded), kUsageWritten);
}

TEST(FloatWriter, ShortestRoundTripForms) {
  // The values sit on both sides of the layout changes: 1e15 is written out and 1e16 is not,
  // 0.00001 is plain and 1e-6 is not. 18446744073709551615.0 has no exact double and rounds to
  // 2^64, hence its text.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"},
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e17, "1e17"},
      {1.2345678901234567e20, "1.2345678901234567e20"},
      {1e300, "1e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {18446744073709551615.0, "1.8446744073709552e19"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    write_f64(out, value);
    EXPECT_EQ(out, text) << text;
    // This check cannot see a lost sign on zero, as -0.0 equals 0.0; the text comparison covers
    // that case.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), value) << text;
  }
  std::string not_finite;
  write_f64(not_finite, std::numeric_limits<double>::infinity());
  EXPECT_EQ(not_finite, "null");
}

}  // namespace
}  // namespace quorlen::admin
