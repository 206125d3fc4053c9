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
  if (on_main_thread()) {
    fn();
    return;
  }
  // Always through a source on the default context, never g_main_context_invoke: that
  // runs the function on the calling thread whenever it can take the context, as it can
  // before the loop runs or between iterations of a loop that releases it.
  auto* heap = new std::move_only_function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, heap, destroy);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace quorlen::shell
