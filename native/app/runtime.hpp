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
//
// Not a coroutine itself, and the job runs as a plain posted function: GCC 12 mishandles
// a capturing lambda coroutine here and destroys captured state twice. For the same
// compiler fault, callers name the job before awaiting (`auto job = [..] {..};
// co_await context.blocking(std::move(job));`) rather than passing a lambda or braced
// aggregate temporary inside the co_await expression.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<Result<std::conditional_t<std::is_void_v<R>, std::monostate, R>>> run_blocking(
    asio::thread_pool::executor_type pool, F fn) {
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto initiate = [pool](auto handler, F job) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool, [handler = std::move(handler), work = std::move(work),
                      job = std::move(job)]() mutable {
      std::optional<Result<V>> result;
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          result.emplace(std::monostate{});
        } else {
          result.emplace(std::in_place, job());
        }
      } catch (...) {
        result.emplace(fail(detail::describe_exception(std::current_exception())));
      }
      auto executor = work.get_executor();
      asio::post(executor, [handler = std::move(handler), result = std::move(*result)]() mutable {
        std::move(handler)(std::move(result));
      });
      work.reset();
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<V>)>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
}

}  // namespace quorlen::app
