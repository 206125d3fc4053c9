#pragma once
// Which processes are this client's own: the shell and every process it started (the web
// view's web, network and GPU processes). Only their streams may be moved; another
// program's sound stays where its user put it.
#include <functional>
#include <optional>

namespace quorlen::audio_output {

// The parent of a process, or none when it is gone or unreadable.
using ParentOf = std::function<std::optional<int>(int pid)>;

// Reads the parent from /proc/<pid>/stat.
std::optional<int> proc_parent(int pid);

// True when `pid` is `root` or descends from it.
bool descends_from(int pid, int root, const ParentOf& parent_of = proc_parent);

// The test the router applies to a stream's process.
using OwnProcess = std::function<bool(int pid)>;

// This process and its descendants.
OwnProcess this_process_tree();

}  // namespace quorlen::audio_output
