#pragma once
// Requests of the page for a new window (a link with target="_blank", window.open): the shell
// never opens a second view of its own; http and https addresses that the user asked for go to
// the desktop's default handler, and everything else is dropped.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace quorlen::shell {

// Whether `uri` may leave the client for the desktop's handler: an absolute http or https
// address with a host and without user name or password.
bool opens_externally(std::string_view uri);

// Hands such addresses to `open` (the desktop's URI handler when empty) and refuses every
// new-window request in the view itself.
void refuse_new_windows(WebKitWebView* view, std::function<void(const std::string& uri)> open);

}  // namespace quorlen::shell
