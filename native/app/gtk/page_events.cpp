#include "app/gtk/page_events.hpp"

#include "app/gtk/channel.hpp"
#include "app/gtk/main_thread.hpp"

namespace quorlen::shell {

std::string page_event_script(std::string_view topic, const nlohmann::json& event) {
  // Both go as JSON string literals written with ASCII escapes only, so no byte of an event
  // (a remote peer's SDP, say) can end the literal or the script.
  const auto literal = [](const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  return "(() => { const deliver = window.__QUORLEN_EVENT__; if (typeof deliver === 'function') "
         "deliver(" +
         literal(std::string(topic)) + ", " +
         literal(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "); })();";
}

void PageEvents::deliver(std::string_view topic, const nlohmann::json& event) const {
  assert_main_thread();
  // Events reach only the shell's own page, never a page the view was navigated to.
  if (view_ == nullptr || !window_.page_is_local()) return;
  const std::string script = page_event_script(topic, event);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quorlen::shell
