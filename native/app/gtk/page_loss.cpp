#include "app/gtk/page_loss.hpp"

#include "app/gtk/main_thread.hpp"

namespace quorlen::shell {

namespace {

constexpr gint kResponseReload = 1;
// The desktop tests find the message by this title.
constexpr const char* kMessageTitle = "Quorlen stopped working";

}  // namespace

PageLossPolicy::Action PageLossPolicy::on_loss(Clock::time_point now) {
  if (last_reload_ && now - *last_reload_ < kRepeatWindow) return Action::ask;
  last_reload_ = now;
  return Action::reload;
}

PageLossWatch::~PageLossWatch() {
  if (message_ != nullptr) gtk_widget_destroy(message_);
}

void PageLossWatch::attach(WebKitWebView* view, GtkWindow* parent) {
  parent_ = parent;
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageLossWatch::on_terminated), this);
}

void PageLossWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer data) {
  assert_main_thread();
  auto* self = static_cast<PageLossWatch*>(data);
  // Only the client itself ends the process through the API, and then it wants it ended.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (self->message_ != nullptr) return;  // already asking
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash";
  if (self->policy_.on_loss(PageLossPolicy::Clock::now()) == PageLossPolicy::Action::reload) {
    g_warning("the page's web process ended (%s); loading the page again", why);
    self->reload_();
    return;
  }
  g_warning("the page's web process ended again (%s); asking the user", why);
  self->ask();
}

void PageLossWatch::ask() {
  message_ = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                    GTK_BUTTONS_NONE, "Quorlen stopped working.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(message_),
      "The window's page ended unexpectedly twice in a short time. Reload it to try again, or "
      "close Quorlen.");
  gtk_window_set_title(GTK_WINDOW(message_), kMessageTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(message_), "_Reload", kResponseReload, "_Close",
                         GTK_RESPONSE_CLOSE, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(message_), GTK_RESPONSE_CLOSE);
  // A page that keeps dying is better closed: Close has the focus, so Enter closes.
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(message_), GTK_RESPONSE_CLOSE));
  g_signal_connect(message_, "response", G_CALLBACK(&PageLossWatch::on_response), this);
  g_signal_connect(message_, "destroy", G_CALLBACK(&PageLossWatch::on_message_destroyed), this);
  gtk_widget_show_all(message_);
  gtk_window_present(GTK_WINDOW(message_));
}

void PageLossWatch::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<PageLossWatch*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == kResponseReload) {
    self->policy_.reloaded(PageLossPolicy::Clock::now());
    self->reload_();
    return;
  }
  // Dismissing the message any other way leaves a window without a page: close it too.
  self->close_();
}

void PageLossWatch::on_message_destroyed(GtkWidget*, gpointer data) {
  static_cast<PageLossWatch*>(data)->message_ = nullptr;
}

}  // namespace quorlen::shell
