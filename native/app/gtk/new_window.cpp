/*
 * Hooks the view's policy signal, settles new-window decisions there and leaves the other kinds to
 * WebKit. An address goes from the navigation action through opens_externally to the callback held
 * in a heap-allocated Opener. That object belongs to the signal connection and is freed with it.
 */
#include "app/gtk/new_window.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace quorlen::shell {

namespace {

struct Opener {
  std::function<void(const std::string&)> open;
};

void open_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    g_warning("the address could not be opened: %s", error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // FALSE passes the signal on, so ordinary navigations and responses keep WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // Only what the user asked for by a click or a key leaves the client; a script cannot open
  // addresses on its own.
  if (uri != nullptr && webkit_navigation_action_is_user_gesture(action) && opens_externally(uri))
    static_cast<Opener*>(data)->open(uri);
  // Reached for handed-over and dropped addresses alike; TRUE then keeps the default handler from
  // deciding again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool opens_externally(std::string_view uri) {
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // Scheme and host point into the GUri, so the answer is worked out before the unref. GLib gives
  // the scheme in lower case, so an address written with HTTPS matches too.
  const std::string_view scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool ok = (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0' &&
                  g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

void refuse_new_windows(WebKitWebView* view, std::function<void(const std::string& uri)> open) {
  // Calling an empty std::function would throw inside a C callback, so the default is put in here.
  auto* opener = new Opener{open ? std::move(open) : std::function<void(const std::string&)>(open_with_desktop)};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), opener,
                        [](gpointer data, GClosure*) { delete static_cast<Opener*>(data); },
                        GConnectFlags{});
}

}  // namespace quorlen::shell
