#pragma once
// How the shell answers a request for a path of the page's own origin: the path is mapped
// to an asset key with the single-page fallbacks, and HTML pages carry the policy header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets/asset_table.hpp"
#include "app/result.hpp"

namespace quorlen::app::assets {

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> body;
  std::string mime_type;
  // Set for HTML responses only.
  std::optional<std::string> content_security_policy;
};

// Remove one trailing "/", percent-decode, "" → "index.html"; then try the key, key +
// ".html", key + "/index.html" and "/index.html". Fails with "asset not found: " + path.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace quorlen::app::assets
