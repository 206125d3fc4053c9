#pragma once
// Events from the native side to the shell's own page (the calls' connection events): handed
// on through the main loop to `window.__QUORLEN__.listen` handlers. The event travels as JSON
// text inside a string literal that the page parses; no script text is built from it.
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorlen::shell {

class WindowActions;

// The script that hands `event` to the page's listeners of `topic`.
std::string page_event_script(std::string_view topic, const nlohmann::json& event);

class PageEvents {
 public:
  PageEvents(WebKitWebView* view, const WindowActions& window) : view_(view), window_(window) {}
  // On the main loop: evaluated only while the view shows the shell's own page.
  void deliver(std::string_view topic, const nlohmann::json& event) const;
  void forget_view() { view_ = nullptr; }

 private:
  WebKitWebView* view_;
  const WindowActions& window_;
};

}  // namespace quorlen::shell
