#include "app/dispatcher.hpp"

#include <malloc.h>

#include "app/memory_return.hpp"

namespace quorlen::app {

const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.name.size() != name.size()) continue;
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string not_found_sentence(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

asio::awaitable<void> run_command(CommandFn run, Services services, Invocation invocation,
                                  Responder respond) {
  CommandResult result;
  try {
    const CommandContext context(services, invocation.command);
    result = co_await run(context, invocation.payload);
  } catch (const std::exception& e) {
    // A command reports its failures as values; an exception here is a defect, but the
    // page's call must still be settled.
    result = std::unexpected(std::string("The command failed: ") + e.what());
  }
  respond(std::move(result));
}

// A burst of thousands of calls leaves the allocator's heaps full of freed frames, request
// copies and replies that it does not give back to the system by itself; once a burst this
// large has settled, the free pages are returned. So they are after a call whose reply was
// large, as soon as that call has settled (its parsed reply is freed by then).
constexpr std::size_t kReturnMemoryAfter = 1'000;

void call_settled(CallsInFlight& calls) {
  if (take_large_reply()) malloc_trim(0);
  if (calls.now.fetch_sub(1) != 1) return;
  if (calls.peak.exchange(0) >= kReturnMemoryAfter) malloc_trim(0);
}

}  // namespace

bool Dispatcher::dispatch(Invocation invocation, Responder respond) {
  const CommandEntry* entry = table_.find(invocation.command);
  if (entry == nullptr) return false;
  const std::size_t now = in_flight_->now.fetch_add(1) + 1;
  for (std::size_t peak = in_flight_->peak.load();
       now > peak && !in_flight_->peak.compare_exchange_weak(peak, now);) {
  }
  Responder counted = [calls = in_flight_, respond = std::move(respond)](CommandResult r) mutable {
    respond(std::move(r));
    call_settled(*calls);
  };
  asio::co_spawn(services_.runtime->workers(),
                 run_command(entry->run, services_, std::move(invocation), std::move(counted)),
                 asio::detached);
  return true;
}

void Dispatcher::dispatch_or_reject(Invocation invocation, Responder respond) {
  std::string name = invocation.command;
  // `respond` is only moved from when the name matched.
  auto shared = std::make_shared<Responder>(std::move(respond));
  if (!dispatch(std::move(invocation), [shared](CommandResult r) { (*shared)(std::move(r)); }))
    (*shared)(std::unexpected(not_found_sentence(name)));
}

}  // namespace quorlen::app
