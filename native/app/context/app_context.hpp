#pragma once
// The application context: everything the desktop shell needs about this application,
// fixed when the program is built and built once at start-up.
#include <cstdint>
#include <span>
#include <string_view>

#include "app/assets/asset_table.hpp"
#include "app/context/permissions.hpp"

namespace quorlen::app::context {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Quorlen";
  int width = 1440;
  int height = 900;
  int min_width = 1024;
  int min_height = 680;
  bool centred = true;
  bool decorations = false;  // the page draws its own title bar
  bool transparent = true;
  bool background_throttling = false;
  bool zoom_hotkeys = false;  // the page scales itself
  bool resizable = true;
};

struct PackageInfo {
  std::string_view name = "Quorlen";
  std::string_view version = "0.2.6";
  std::string_view package_name = "quorlen-client";
};

struct AppConfig {
  std::string_view product_name = "Quorlen";
  std::string_view version = "0.2.6";
  std::string_view identifier = "io.quorlen.editor";
  WindowConfig main_window;
  std::string_view content_security_policy;
  // The only files the page may read through the asset protocol.
  std::string_view asset_scope = "$APPCACHE/pelta-media/**";
  std::string_view media_folder = "pelta-media";
  std::string_view dev_url = "http://localhost:1420/";
  std::string_view frontend_dist = "../dist";
};

struct Icon {
  int width = 32;
  int height = 32;
  std::span<const std::uint8_t> rgba;  // four bytes per pixel, rows top to bottom
};

struct AppContext {
  AppConfig config;
  assets::AssetTable assets;
  Icon icon;
  PackageInfo package;
  PermissionTable permissions;
};

// The window icon, generated from icons/32x32.png at build time.
std::span<const std::uint8_t> window_icon_rgba();

AppContext build_app_context(const assets::AssetTableData& embedded);

}  // namespace quorlen::app::context
