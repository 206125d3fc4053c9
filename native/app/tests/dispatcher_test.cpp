/*
 * Runs the dispatcher with an echo handler on a real runtime, and checks the table from
 * build_command_table against kCommandNames. The fixture's call() makes the callback interface
 * blocking by waiting on a promise, while the concurrency test dispatches directly with one
 * promise per call. The registry tests compare table and list in both directions, so a name
 * present in just one of them fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "app/command_names.hpp"
#include "app/dispatcher.hpp"

namespace quorlen::app {
namespace {

// Echoes the command name and arguments, which lets a test match a result to its call. It reads
// the payload as JSON, so it serves calls with JSON arguments only.
asio::awaitable<CommandResult> echo_command(const CommandContext& context, const Payload& payload) {
  co_return nlohmann::json{{"command", std::string(context.command())},
                           {"args", std::get<nlohmann::json>(payload)}};
}

class DispatcherTest : public ::testing::Test {
 protected:
  Runtime runtime_{4, 2};
  // Services gets the address of runtime_, a fixture member that outlives the dispatchers local to
  // a test body.
  Dispatcher make(CommandTable table) { return Dispatcher(std::move(table), Services{nullptr, nullptr, &runtime_}); }

  static CommandResult call(Dispatcher& d, std::string name, nlohmann::json args = nlohmann::json::object()) {
    std::promise<CommandResult> p;
    auto f = p.get_future();
    // The responder must run for unknown names too, or f.get() would wait forever.
    d.dispatch_or_reject(Invocation{std::move(name), std::move(args)},
                         [&p](CommandResult r) { p.set_value(std::move(r)); });
    return f.get();
  }
};

TEST_F(DispatcherTest, MatchesWholeNameExactly) {
  CommandTable table;
  table.add("auth_me", &echo_command);
  auto d = make(std::move(table));
  EXPECT_TRUE(call(d, "auth_me").has_value());
  for (std::string name : {"AUTH_ME", "auth_me ", "auth_m", "", "auth_mex"}) {
    auto r = call(d, name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "Command " + name + " not found");
  }
}

TEST_F(DispatcherTest, EveryCallIsSettledOnceUnderConcurrentCalls) {
  CommandTable table;
  table.add("auth_me", &echo_command);
  auto d = make(std::move(table));
  // Above the size of burst after which the dispatcher hands freed memory back.
  constexpr int kCalls = 1'500;
  // Sized once and never resized, because responders index into it from other threads.
  std::vector<std::promise<CommandResult>> promises(kCalls);
  std::atomic<int> settled{0};
  for (int i = 0; i < kCalls; ++i)
    ASSERT_TRUE(d.dispatch(Invocation{"auth_me", nlohmann::json{{"i", i}}},
                           [&, i](CommandResult r) {
                             // Counted before the promise is fulfilled, so the counter has reached
                             // kCalls once every future is ready.
                             settled.fetch_add(1);
                             promises[i].set_value(std::move(r));
                           }));
  for (int i = 0; i < kCalls; ++i) {
    auto r = promises[i].get_future().get();
    ASSERT_TRUE(r.has_value());
    // The echoed index shows that no two calls had their answers swapped.
    EXPECT_EQ((*r)["args"]["i"], i);
  }
  EXPECT_EQ(settled.load(), kCalls);
  // Counted out once each responder has returned.
  for (int i = 0; i < 200 && d.calls_in_flight() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(d.calls_in_flight(), 0u);
}

TEST(CommandRegistry, RegistersOnlyKnownNamesAndEachOnce) {
  const CommandTable table = build_command_table();
  std::set<std::string_view> seen;
  for (const auto& entry : table.entries()) {
    EXPECT_NE(std::find(kCommandNames.begin(), kCommandNames.end(), entry.name), kCommandNames.end())
        << entry.name << " is not a command the page may invoke";
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " is registered twice";
  }
}

TEST(CommandRegistry, EveryCommandThePageMayInvokeIsRegistered) {
  const CommandTable table = build_command_table();
  for (const auto name : kCommandNames) EXPECT_NE(table.find(name), nullptr) << name;
}

TEST(CommandRegistry, NameListHas125DistinctNames) {
  std::set<std::string_view> names(kCommandNames.begin(), kCommandNames.end());
  // A duplicate would collapse in the set and lower the count.
  EXPECT_EQ(names.size(), 125u);
}

}  // namespace
}  // namespace quorlen::app
