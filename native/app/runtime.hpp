#pragma once
// The asynchronous runtime: worker threads for command tasks and a separate blocking
// pool for disk, credential-store and password-proof work. Commands await blocking work
// with run_blocking and resume on their own worker executor.
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "app/result.hpp"

namespace quorlen::app {

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::thread_pool::executor_type workers() { return workers_.get_executor(); }
  asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }

  // Stops accepting work and joins both pools.
  void shutdown();

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  bool stopped_ = false;
};

namespace detail {
inline std::string describe_exception(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the task ended without a result";
  }
}
}  // namespace detail

// Runs fn() on the blocking pool. The error side carries the failure text of a task that
// did not run to completion (an exception escaping fn).
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>> run_blocking(
    asio::thread_pool::executor_type pool, F fn) {
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto [ep, value] = co_await asio::co_spawn(
      pool,
      [f = std::move(fn)]() mutable -> asio::awaitable<std::optional<V>> {
        if constexpr (std::is_void_v<R>) {
          f();
          co_return std::optional<V>(std::monostate{});
        } else {
          co_return std::optional<V>(f());
        }
      },
      asio::experimental::as_tuple(asio::use_awaitable));
  if (ep) co_return fail(detail::describe_exception(ep));
  if (!value) co_return fail("the task ended without a result");
  co_return std::move(*value);
}

}  // namespace quorlen::app
