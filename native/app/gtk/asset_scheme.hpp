#pragma once
// The page's own origin, quorlen://localhost/: serves the embedded front end.
#include <webkit2/webkit2.h>

#include "app/assets/asset_table.hpp"
#include "app/runtime.hpp"

namespace quorlen::shell {

inline constexpr const char* kPageScheme = "quorlen";
inline constexpr const char* kPageOrigin = "quorlen://localhost";
inline constexpr const char* kPageUrl = "quorlen://localhost/";

class AssetScheme {
 public:
  AssetScheme(const app::assets::AssetTable& table, app::Runtime& runtime)
      : table_(table), runtime_(runtime) {}
  // Registered once on the web context, before the first view.
  void register_on(WebKitWebContext* context);

 private:
  static void handle(WebKitURISchemeRequest* request, gpointer self);
  const app::assets::AssetTable& table_;
  app::Runtime& runtime_;
};

}  // namespace quorlen::shell
