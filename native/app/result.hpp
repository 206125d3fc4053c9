#pragma once
// Results cross module edges as values; a failure is one sentence for the page.
#include <expected>
#include <string>
#include <utility>

namespace quorlen {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

}  // namespace quorlen

// Inside a coroutine returning awaitable<Result<...>>: evaluate `expr`, return its error
// from the coroutine when it failed, else bind its value to `name`.
#define QUORLEN_CO_TRY(name, expr)                                      \
  auto name##_result_ = (expr);                                         \
  if (!name##_result_) co_return std::unexpected(std::move(name##_result_).error()); \
  auto name = std::move(*name##_result_)

// Inside a coroutine: run a check returning Result<void> and end the call with its
// sentence when it fails.
#define QUORLEN_CO_CHECK(expr) \
  if (auto check_ = (expr); !check_) co_return ::quorlen::fail(std::move(check_).error())

// The same as QUORLEN_CO_TRY for plain functions.
#define QUORLEN_TRY(name, expr)                                         \
  auto name##_result_ = (expr);                                         \
  if (!name##_result_) return std::unexpected(std::move(name##_result_).error()); \
  auto name = std::move(*name##_result_)
