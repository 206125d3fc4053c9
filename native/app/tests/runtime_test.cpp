// Blocking jobs and the state they capture. GCC 12 destroys the captures of a lambda or
// braced temporary written inside a co_await expression twice (a compiler fault, seen with
// Asio configured the same in every file), so jobs are named before they are awaited; this
// checks that the named form creates and destroys each capture exactly as often.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "app/runtime.hpp"

namespace quorlen::app {
namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_gone{0};

struct Counted {
  std::string text = std::string(64, 'x');  // on the heap: a second destruction is a double free
  Counted() { ++g_made; }
  Counted(const Counted& other) : text(other.text) { ++g_made; }
  Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++g_made; }
  ~Counted() { ++g_gone; }
};

asio::awaitable<Result<std::size_t>> await_named_jobs(asio::thread_pool::executor_type pool) {
  std::size_t total = 0;
  for (int i = 0; i < 50; ++i) {
    auto job = [captured = Counted{}, i] { return captured.text.size() + static_cast<std::size_t>(i); };
    auto result = co_await run_blocking(pool, std::move(job));
    if (!result) co_return fail(result.error());
    total += *result;
  }
  auto throwing = []() -> int { throw std::runtime_error("the disk went away"); };
  auto failed = co_await run_blocking(pool, std::move(throwing));
  if (failed || failed.error() != "the disk went away") co_return fail("an escaping exception was lost");
  co_return total;
}

TEST(Runtime, NamedBlockingJobsKeepTheirCapturesBalanced) {
  g_made = 0;
  g_gone = 0;
  Runtime runtime(2, 2);
  std::promise<Result<std::size_t>> settled;
  asio::co_spawn(runtime.workers(), await_named_jobs(runtime.blocking()),
                 [&settled](std::exception_ptr, Result<std::size_t> r) { settled.set_value(std::move(r)); });
  const auto result = settled.get_future().get();
  runtime.shutdown();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 50u * 64u + 49u * 50u / 2u);
  EXPECT_EQ(g_made.load(), g_gone.load());
}

}  // namespace
}  // namespace quorlen::app
