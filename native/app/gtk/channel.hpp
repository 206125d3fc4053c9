#pragma once
// The one channel from the page to the native side: a script message handler that answers
// each message once. Commands go to the dispatcher; window controls are checked against
// the permission tables and run here, on the main loop.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/gtk/shell.hpp"

namespace quorlen::shell {

inline constexpr const char* kChannelName = "quorlen";

class WindowActions {
 public:
  virtual ~WindowActions() = default;
  virtual std::string_view label() const = 0;
  // Whether the view shows a page that the shell serves itself.
  virtual bool page_is_local() const = 0;
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_dragging() = 0;
  virtual bool is_maximized() const = 0;
  // The view's own zoom, which scales the whole page as the interface scale.
  virtual void set_page_zoom(double level) = 0;
};

class Channel {
 public:
  Channel(ShellServices services, WindowActions& window) : services_(services), window_(window) {}
  void attach(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void invoke(JSCValue* message, WebKitScriptMessageReply* reply);
  void window_call(JSCValue* message, WebKitScriptMessageReply* reply);
  void media_call(JSCValue* message, WebKitScriptMessageReply* reply);

  ShellServices services_;
  WindowActions& window_;
};

}  // namespace quorlen::shell
