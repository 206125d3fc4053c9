#pragma once
// What the page may ask of the desktop shell's own services (the window controls of its
// title bar). The program's commands are not in these tables: they go through the
// dispatcher.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"

namespace quorlen::app::context {

struct Grant {
  // Glob patterns matched against the calling window's label.
  std::vector<std::string> windows;
  // Granted only to pages the shell serves itself, never to a remote page.
  bool local_only = true;
};

// Operation identifiers of the window service, as the channel names them.
namespace window_ops {
inline constexpr std::string_view kClose = "window.close";
inline constexpr std::string_view kMinimize = "window.minimize";
inline constexpr std::string_view kToggleMaximize = "window.toggle_maximize";
inline constexpr std::string_view kInternalToggleMaximize = "window.internal_toggle_maximize";
inline constexpr std::string_view kStartDragging = "window.start_dragging";
inline constexpr std::string_view kIsMaximized = "window.is_maximized";
inline constexpr std::string_view kSetPageZoom = "window.set_page_zoom";

// The page zoom levels the page may ask for: its interface scales. Anything else (and any
// zoom by key or gesture) is refused, so the page's size changes only with its own setting.
inline constexpr std::array<double, 5> kPageZoomLevels{1.0, 1.1, 1.2, 1.3, 1.4};
constexpr bool is_page_zoom_level(double level) {
  for (const double allowed : kPageZoomLevels)
    if (level == allowed) return true;
  return false;
}
}  // namespace window_ops

class PermissionTable {
 public:
  void allow(std::string operation, Grant grant) {
    allow_[std::move(operation)].push_back(std::move(grant));
  }
  void deny(std::string operation, Grant grant) {
    deny_[std::move(operation)].push_back(std::move(grant));
  }

  // Admits the call, or refuses it with "Command <operation> not allowed by ACL".
  Result<void> admit(std::string_view operation, std::string_view window_label,
                     bool page_is_local) const;

  const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allow_; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> allow_;
  std::map<std::string, std::vector<Grant>, std::less<>> deny_;
};

// The one grant in force: the title-bar controls, the maximize query and the page zoom of the
// interface scale, for window
// "main" showing a local page. The maximize toggle that the drag region uses is granted
// twice (once with the window defaults, once for the title bar).
PermissionTable build_permission_table();

}  // namespace quorlen::app::context
