#pragma once
// The web process behind the page can die (a crash in the renderer, the system ending it for
// memory). The window is frameless and its only close controls are drawn by the page, so a
// dead page would leave a window nobody can close. The page comes back once on its own: the
// stored session signs the user back in. A page that dies again soon after is not reloaded
// in a loop: a native message lets the user reload it or close the client.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quorlen::shell {

// Decides, from the times the page was lost, whether to reload it at once or to ask.
class PageLossPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { reload, ask };

  // A second loss within this time of the last reload is not a one-off.
  static constexpr std::chrono::seconds kRepeatWindow{60};

  Action on_loss(Clock::time_point now);
  // The page was loaded again (by the policy's own reload or by the user's choice).
  void reloaded(Clock::time_point now) { last_reload_ = now; }

 private:
  std::optional<Clock::time_point> last_reload_;
};

// Watches one view for its web process ending. Reloads call `reload`; the message's Close
// (or dismissing it) calls `close`. Both run on the main loop.
class PageLossWatch {
 public:
  PageLossWatch(std::function<void()> reload, std::function<void()> close)
      : reload_(std::move(reload)), close_(std::move(close)) {}
  PageLossWatch(const PageLossWatch&) = delete;
  PageLossWatch& operator=(const PageLossWatch&) = delete;
  ~PageLossWatch();

  // `parent` is the window the message is shown over.
  void attach(WebKitWebView* view, GtkWindow* parent);

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static void on_message_destroyed(GtkWidget*, gpointer self);
  void ask();

  std::function<void()> reload_;
  std::function<void()> close_;
  PageLossPolicy policy_;
  GtkWindow* parent_ = nullptr;
  GtkWidget* message_ = nullptr;  // the shown message; GTK owns it, its destroy clears this
};

}  // namespace quorlen::shell
