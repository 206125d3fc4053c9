// Reading and writing a dashboard reply straight from its bytes, against the untyped
// parse-then-convert road for comparison.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "admin/dashboard.hpp"

namespace {

// The figures are fixed, so only `users` changes the size. The id suffix runs from 10 to 99 and
// starts again (i = 89 gives 99, i = 90 gives 10), which keeps every id at 22 characters but
// repeats ids beyond 90 users.
std::string dashboard_reply(int users) {
  std::string body =
      R"({"capacity":{"d1":{"accountStorageBytes":5368709120,"databaseBytes":524288000,"databases":10,)"
      R"("rowsReadDaily":5000000,"rowsWrittenDaily":100000,"timeTravelDays":7},"r2":{"classAOperationsMonthly":1000000,)"
      R"("classBOperationsMonthly":10000000,"storageBytesMonthly":10737418240},"turn":{"egressBytesMonthly":1000000000000,)"
      R"("overageUsdPerGb":0.05},"worker":{"cpuMsPerRequest":10,"cronTriggers":5,"memoryBytes":134217728,)"
      R"("requestsDaily":100000,"scripts":100,"simultaneousConnections":6,"startupMs":400,"subrequestsPerRequest":50,)"
      R"("workerBytes":3145728}},"generatedAt":1700000000,"usage":{"activeSessions":3,"cloudflare":null,)"
      R"("databaseBytes":12582912,"onlineUsers":1,"totalUsers":2},"users":[)";
  for (int i = 0; i < users; ++i) {
    // The comma goes before every entry but the first, so zero users still gives a well-formed
    // empty array.
    if (i > 0) body += ',';
    body += R"({"activeSessions":2,"createdAt":1700000000,"id":"AbCdEfGhIjKlMnOpQr-_)" +
            std::to_string(10 + i % 90) +
            R"(","lastSeenAt":1700000100,"online":true,"role":"user","status":"active","username":"user)" +
            std::to_string(i) + R"(","avatar":{"url":"https://example.invalid/a.png"}})";
  }
  body += "]}";
  return body;
}

void BM_DashboardTyped(benchmark::State& state) {
  // Built before the loop, so the timing covers decoding and writing but not making the reply.
  const std::string body = dashboard_reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto decoded = quorlen::admin::deserialize_admin_dashboard(body);
    auto written = quorlen::admin::admin_dashboard_to_json(std::move(*decoded));
    benchmark::DoNotOptimize(written);
  }
  // Counts reply bytes read, not bytes written, so the rate can be set beside the untyped one for
  // the same argument.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DashboardTyped)->Arg(10)->Arg(1000)->Arg(10000);

// Stops at the untyped value, with no conversion to records and no writing, so its time is a floor
// for the parse-then-convert road.
void BM_DashboardUntypedParseOnly(benchmark::State& state) {
  const std::string body = dashboard_reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DashboardUntypedParseOnly)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
