#pragma once
// The one window, "main": frameless and transparent, with the web view that shows the
// embedded page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "app/gtk/channel.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/page_events.hpp"
#include "app/gtk/page_loss.hpp"
#include "app/gtk/shell.hpp"

namespace quorlen::shell {

class MainWindow final : public WindowActions, public WindowControl {
 public:
  // Creates the window and its view and starts loading the page; fails with the reason.
  static Result<std::unique_ptr<MainWindow>> open(ShellServices services, const TestHooks* hooks,
                                                  std::move_only_function<void(int)> on_quit);
  ~MainWindow() override;

  // WindowActions
  std::string_view label() const override;
  bool page_is_local() const override;
  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  void start_dragging() override;
  bool is_maximized() const override;
  void set_page_zoom(double level) override;

  // The view that shows the page; owned by the window, null once it is gone.
  WebKitWebView* view() const { return view_; }

  // WindowControl (test builds)
  void quit(int exit_code) override;

 private:
  MainWindow(ShellServices services, const TestHooks* hooks,
             std::move_only_function<void(int)> on_quit);
  Result<void> build();
  void reload_page();

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_page_lost(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  // Events for the page go through here; gone with the window.
  std::shared_ptr<PageEvents> page_events_;
  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);

  ShellServices services_;
  const TestHooks* hooks_;
  std::move_only_function<void(int)> on_quit_;
  Channel channel_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkWidget> window_;   // held, so the handle stays valid until we let it go
  WebKitWebView* view_ = nullptr;  // owned by the window
  bool destroyed_ = false;
  // Partial compositing with a transparent view: made opaque when its first page commits.
  bool opaque_once_committed_ = false;
  // The zoom the page asked for; any other change of the view's zoom is undone.
  double page_zoom_ = 1.0;
  // Brings the page back after its web process died, or lets the user close the window.
  PageLossWatch page_loss_{[this] { reload_page(); }, [this] { close(); }};
  // Asked by the view's permission handler; lives as long as the window.
  std::function<bool()> page_is_local_ = [this] { return page_is_local(); };

  // The last primary press on the view, for moving the window from the page's drag region.
  struct Press {
    guint button = 1;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
    bool valid = false;
  } last_press_;
};

}  // namespace quorlen::shell
