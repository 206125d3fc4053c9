/*
 * Exercises the built permission table through admit, and the zoom level check on its own.
 * Admission needs a granted operation, a matching window label and a local page together, so the
 * tests break one of these at a time and compare the full refusal text. The last test adds a deny
 * entry to its own table to show that it overrides an existing grant.
 */
#include "app/context/permissions.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorlen::app::context;

TEST(Permissions, TheTitleBarControlsAreAdmittedForTheLocalMainWindowOnly) {
  const PermissionTable table = build_permission_table();
  for (const auto op : {window_ops::kClose, window_ops::kMinimize, window_ops::kToggleMaximize,
                        window_ops::kInternalToggleMaximize, window_ops::kStartDragging,
                        window_ops::kIsMaximized, window_ops::kSetPageZoom}) {
    SCOPED_TRACE(op);
    EXPECT_TRUE(table.admit(op, "main", true).has_value());
    const std::string refusal = "Command " + std::string(op) + " not allowed by ACL";
    EXPECT_EQ(table.admit(op, "main", false).error(), refusal);  // a remote page
    EXPECT_EQ(table.admit(op, "other", true).error(), refusal);  // another window
    // Patterns match whole labels, so one that merely begins with "main" is refused.
    EXPECT_EQ(table.admit(op, "main2", true).error(), refusal);
  }
}

TEST(Permissions, OnlyTheInterfaceScalesAreZoomLevels) {
  for (const double level : {1.0, 1.1, 1.2, 1.3, 1.4}) EXPECT_TRUE(window_ops::is_page_zoom_level(level));
  // Levels compare by exact equality, so even 1.1000000001 is refused.
  for (const double level : {0.0, 0.5, 0.9, 1.15, 1.5, 3.0, -1.0, 1.1000000001})
    EXPECT_FALSE(window_ops::is_page_zoom_level(level)) << level;
}

TEST(Permissions, EverythingElseIsRefused) {
  const PermissionTable table = build_permission_table();
  // Entries are looked up by exact name: window.maximize is refused although the toggle is
  // granted.
  for (const char* op : {"window.maximize", "window.unmaximize", "window.hide", "window.set_title",
                         "window.set_size", "window.create", "webview.create_webview",
                         "webview.create_webview_window", "menu.new", "tray.new", "image.from_path",
                         "auth_login", ""}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(table.admit(op, "main", true).error(),
              "Command " + std::string(op) + " not allowed by ACL");
  }
}

TEST(Permissions, TheMaximizeToggleIsGrantedTwiceAndADenyEntryWins) {
  PermissionTable table = build_permission_table();
  EXPECT_EQ(table.allowed().at(std::string(window_ops::kInternalToggleMaximize)).size(), 2u);
  EXPECT_EQ(table.allowed().at(std::string(window_ops::kClose)).size(), 1u);
  // "ma*" covers "main", so close is refused with its allow grant still present; minimize has no
  // deny entry and stays admitted.
  table.deny(std::string(window_ops::kClose), Grant{.windows = {"ma*"}, .local_only = true});
  EXPECT_FALSE(table.admit(window_ops::kClose, "main", true).has_value());
  EXPECT_TRUE(table.admit(window_ops::kMinimize, "main", true).has_value());
}

}  // namespace
