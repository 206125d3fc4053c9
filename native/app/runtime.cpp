#include "app/runtime.hpp"

#include <algorithm>
#include <thread>

namespace quorlen::app {

namespace {
unsigned default_workers() { return std::clamp(std::thread::hardware_concurrency(), 2u, 16u); }
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : workers_(workers), blocking_(blocking_threads) {}

// Blocking work is mostly waiting on the disk or the credential store, so the pool is
// wider than the worker pool.
Runtime::Runtime() : Runtime(default_workers(), 16) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  // Tasks still waiting at exit are abandoned: every command commits its own work before
  // it settles its call.
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace quorlen::app
