#pragma once
// Microphone, camera and device-list requests of the page. WebKitGTK refuses every such
// request of a view without a handler, so the settings page's device checks and voice calls
// would all read "Permission was denied."; the shell's own page is granted them, nothing
// else is.
#include <webkit2/webkit2.h>

#include <functional>

namespace quorlen::shell {

enum class PermissionKind { user_media, device_info, other };
enum class PermissionAnswer { allow, deny, leave };

// Device requests of the shell's own page are allowed and those of any other page refused;
// other kinds are left to WebKit's default, which refuses them.
constexpr PermissionAnswer media_permission_answer(PermissionKind kind, bool page_is_local) {
  if (kind == PermissionKind::other) return PermissionAnswer::leave;
  return page_is_local ? PermissionAnswer::allow : PermissionAnswer::deny;
}

// Connects the view's "permission-request" handler; `page_is_local` is asked at each request,
// since the view may have navigated away from the shell's page meanwhile. It must outlive
// the view.
void attach_media_permissions(WebKitWebView* view, const std::function<bool()>* page_is_local);

}  // namespace quorlen::shell
