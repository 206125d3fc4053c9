/*
 * Decides whether a window may call a shell operation, and builds the grants in force. A call is
 * checked against the operation's deny grants first, then its allow grants, and one matching grant
 * settles either step. An operation without an allow entry is refused, so a new one needs its own
 * line in build_permission_table.
 */
#include "app/context/permissions.hpp"

#include <fnmatch.h>

namespace quorlen::app::context {

namespace {

bool matches(const Grant& grant, std::string_view window_label, bool page_is_local) {
  if (grant.local_only && !page_is_local) return false;
  // fnmatch needs a null-terminated string, which a string_view does not promise.
  const std::string label(window_label);
  // A pattern must cover the whole label: "main" does not match "main2". An empty list matches
  // nothing.
  for (const auto& pattern : grant.windows)
    if (::fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return true;
  return false;
}

}  // namespace

Result<void> PermissionTable::admit(std::string_view operation, std::string_view window_label,
                                    bool page_is_local) const {
  const std::string refusal = "Command " + std::string(operation) + " not allowed by ACL";
  // Deny entries use the same matching, so a local_only deny does not apply to a remote page.
  if (const auto denied = deny_.find(operation); denied != deny_.end())
    for (const auto& grant : denied->second)
      if (matches(grant, window_label, page_is_local)) return fail(refusal);
  const auto allowed = allow_.find(operation);
  if (allowed == allow_.end()) return fail(refusal);
  for (const auto& grant : allowed->second)
    if (matches(grant, window_label, page_is_local)) return {};
  return fail(refusal);
}

PermissionTable build_permission_table() {
  const Grant main_window{.windows = {"main"}, .local_only = true};
  PermissionTable table;
  // Window defaults: the queries the page uses and the internal maximize toggle.
  table.allow(std::string(window_ops::kIsMaximized), main_window);
  table.allow(std::string(window_ops::kInternalToggleMaximize), main_window);
  // Title-bar controls, granted in addition.
  table.allow(std::string(window_ops::kClose), main_window);
  table.allow(std::string(window_ops::kMinimize), main_window);
  table.allow(std::string(window_ops::kStartDragging), main_window);
  table.allow(std::string(window_ops::kToggleMaximize), main_window);
  table.allow(std::string(window_ops::kInternalToggleMaximize), main_window);
  // The interface scale, which the page applies as the view's zoom.
  table.allow(std::string(window_ops::kSetPageZoom), main_window);
  return table;
}

}  // namespace quorlen::app::context
