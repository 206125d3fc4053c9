#pragma once
// Inside a command coroutine: run a check returning Result<void> and end the call with its
// sentence when it fails.
#define QUORLEN_CO_CHECK(expr) \
  if (auto check_ = (expr); !check_) co_return fail(std::move(check_).error())
