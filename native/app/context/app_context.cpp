/*
 * Assembles the start-up context from built-in defaults and the embedded assets. The configuration
 * holds the base content policy; script hashes differ by page and are added when a page is served.
 */
#include "app/context/app_context.hpp"

#include "app/assets/content_policy.hpp"

namespace quorlen::app::context {

AppContext build_app_context(const assets::AssetTableData& embedded) {
  AppConfig config;
  config.content_security_policy = assets::kContentSecurityPolicy;
  return AppContext{.config = config,
                    .assets = assets::AssetTable(embedded),
                    .icon = Icon{.width = 32, .height = 32, .rgba = window_icon_rgba()},
                    .package = PackageInfo{},
                    .permissions = build_permission_table()};
}

}  // namespace quorlen::app::context
