#include "app/memory_return.hpp"

#include <atomic>

namespace quorlen::app {

namespace {
// Settles still to hand memory back. Two: the call that read the reply frees its parsed value
// before it settles, but its answer is written and freed by the receiver after that, so the
// next call to settle hands those pages back as well.
std::atomic<int> g_pending{0};
}

void note_large_reply() { g_pending.store(2, std::memory_order_relaxed); }

bool take_large_reply() {
  int pending = g_pending.load(std::memory_order_relaxed);
  while (pending > 0 &&
         !g_pending.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
  }
  return pending > 0;
}

}  // namespace quorlen::app
