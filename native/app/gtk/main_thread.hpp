#pragma once
// GTK and WebKit are touched only on the main loop. Work that finishes elsewhere (command
// tasks, blocking file reads) comes back through post_to_main.
#include <functional>

namespace quorlen::shell {

// Records the calling thread as the main thread; called once before the loop is built.
void mark_main_thread();
bool on_main_thread();
// Aborts in debug builds when called off the main thread.
void assert_main_thread();

// Runs fn on the main loop (at once when already there). Safe from any thread.
void post_to_main(std::move_only_function<void()> fn);

}  // namespace quorlen::shell
