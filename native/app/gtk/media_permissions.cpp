/*
 * Answers the permission requests of a web view. The request's GObject type gives its kind, the
 * page check runs at that moment, and the constexpr rule in the header decides from the two
 * whether the handler allows, denies or leaves the request.
 */
#include "app/gtk/media_permissions.hpp"

namespace quorlen::shell {

namespace {

// Covers all three kinds against both page states, so a changed answer in the header's rule stops
// the build.
static_assert(media_permission_answer(PermissionKind::user_media, true) == PermissionAnswer::allow);
static_assert(media_permission_answer(PermissionKind::device_info, true) ==
              PermissionAnswer::allow);
static_assert(media_permission_answer(PermissionKind::user_media, false) == PermissionAnswer::deny);
static_assert(media_permission_answer(PermissionKind::device_info, false) ==
              PermissionAnswer::deny);
static_assert(media_permission_answer(PermissionKind::other, true) == PermissionAnswer::leave);
static_assert(media_permission_answer(PermissionKind::other, false) == PermissionAnswer::leave);

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::user_media;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::device_info;
  return PermissionKind::other;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  const auto* page_is_local = static_cast<const std::function<bool()>*>(data);
  switch (media_permission_answer(kind_of(request), (*page_is_local)())) {
    case PermissionAnswer::allow:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionAnswer::deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionAnswer::leave:
      break;
  }
  // FALSE reports the request as unhandled, so WebKit's default applies; TRUE above ends the
  // signal once an answer is given.
  return FALSE;
}

}  // namespace

void attach_media_permissions(WebKitWebView* view, const std::function<bool()>* page_is_local) {
  // The pointer is stored, not the function, and the handler casts it back to const.
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request),
                   const_cast<std::function<bool()>*>(page_is_local));
}

}  // namespace quorlen::shell
