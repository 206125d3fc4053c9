#include "app/dispatcher.hpp"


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

}  // namespace

bool Dispatcher::dispatch(Invocation invocation, Responder respond) {
  const CommandEntry* entry = table_.find(invocation.command);
  if (entry == nullptr) return false;
  asio::co_spawn(services_.runtime->workers(),
                 run_command(entry->run, services_, std::move(invocation), std::move(respond)),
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
