#pragma once
// The asset protocol, asset://localhost/<encoded path>: the page's cached videos, read
// only from the media cache folder, with byte ranges so video can seek.
#include <webkit2/webkit2.h>

#include "app/assets/media_scope.hpp"
#include "app/runtime.hpp"

namespace quorlen::shell {

inline constexpr const char* kMediaScheme = "asset";

class MediaScheme {
 public:
  MediaScheme(app::assets::MediaScope scope, app::Runtime& runtime)
      : scope_(std::move(scope)), runtime_(runtime) {}
  void register_on(WebKitWebContext* context);

  // The largest slice one range response carries; players ask again for the rest.
  static constexpr std::uint64_t kMaxSlice = 8u << 20;

 private:
  static void handle(WebKitURISchemeRequest* request, gpointer self);
  app::assets::MediaScope scope_;
  app::Runtime& runtime_;
};

}  // namespace quorlen::shell
