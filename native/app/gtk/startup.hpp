#pragma once
// The process from its entry to the end of the event loop.
#include "app/gtk/shell.hpp"

namespace quorlen::shell {

// Start-up in order: the AuthClient, the runtime and the dispatcher, the application
// context on its own thread, the shell, then the loop. Answers the process exit code: the
// loop's, or 101 after a fatal start-up error (its message on standard error).
int process_main(const TestHooks* hooks);

}  // namespace quorlen::shell
