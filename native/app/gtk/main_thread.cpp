#include "app/gtk/main_thread.hpp"

#include <glib.h>

#include <cassert>
#include <thread>

namespace quorlen::shell {

namespace {

std::thread::id g_main_thread;

gboolean run_once(gpointer data) {
  (*static_cast<std::move_only_function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void assert_main_thread() { assert(on_main_thread() && "GTK touched off the main loop"); }

void post_to_main(std::move_only_function<void()> fn) {
  auto* heap = new std::move_only_function<void()>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, heap, destroy);
}

}  // namespace quorlen::shell
