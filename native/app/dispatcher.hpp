#pragma once
// The one command table and the dispatcher that starts a task per invocation.
#include <asio.hpp>
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "app/command_context.hpp"
#include "app/invocation.hpp"

namespace quorlen::app {

// A command task. The payload and the context live in the task's frame until it ends.
using CommandFn = asio::awaitable<CommandResult> (*)(const CommandContext&, const Payload&);

struct CommandEntry {
  std::string_view name;
  CommandFn run;
};

class CommandTable {
 public:
  // Each subsystem adds its own commands from its own folder. Adding a name twice is a
  // programming error that the registry test reports.
  void add(std::string_view name, CommandFn run) { entries_.push_back({name, run}); }
  const std::vector<CommandEntry>& entries() const { return entries_; }

  // Exact, case-sensitive, whole-name match; candidates are narrowed by length first.
  const CommandEntry* find(std::string_view name) const;

 private:
  std::vector<CommandEntry> entries_;
};

// Every command of every subsystem.
CommandTable build_command_table();

// Calls dispatched and not yet answered, and the most at once since the last time none was.
struct CallsInFlight {
  std::atomic<std::size_t> now{0};
  std::atomic<std::size_t> peak{0};
};

class Dispatcher {
 public:
  Dispatcher(CommandTable table, Services services)
      : table_(std::move(table)), services_(services),
        in_flight_(std::make_shared<CallsInFlight>()) {}

  // Matches the name and spawns the command's task on the runtime; returns at once.
  // Answers false when no command has that name: the caller then rejects the call with
  // not_found_sentence(name). When it answers true, `respond` is called exactly once.
  bool dispatch(Invocation invocation, Responder respond);

  // Dispatches, and answers an unknown name with its sentence through `respond` as well.
  void dispatch_or_reject(Invocation invocation, Responder respond);

  const CommandTable& table() const { return table_; }
  const Services& services() const { return services_; }
  std::size_t calls_in_flight() const { return in_flight_->now.load(); }

 private:
  CommandTable table_;
  Services services_;
  std::shared_ptr<CallsInFlight> in_flight_;
};

std::string not_found_sentence(std::string_view name);

}  // namespace quorlen::app
