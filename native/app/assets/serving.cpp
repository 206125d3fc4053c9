/*
 * Answers a request with the first of four candidate keys whose stream decodes, so a damaged entry
 * is passed over like a missing one.
 */
#include "app/assets/serving.hpp"

#include <array>

#include "app/assets/content_policy.hpp"
#include "app/assets/mime_types.hpp"
#include "app/assets/percent_decoding.hpp"

namespace quorlen::app::assets {

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  const std::string key = "/" + path;

  // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", in this
  // order.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                              "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = table.get(candidate);
    if (!body) continue;
    ServedAsset served{.key = candidate,
                       .body = std::move(*body),
                       .mime_type = std::string(mime_type_for(candidate)),
                       .content_security_policy = std::nullopt};
    if (candidate.ends_with(".html")) {
      // Uses the key that was found, not the requested path, so a fallback page carries the hashes
      // of its own inline scripts.
      const auto hashes = table.script_hashes(candidate);
      served.content_security_policy = policy_with_script_hashes(kContentSecurityPolicy, hashes);
    }
    return served;
  }
  return fail("asset not found: " + path);
}

}  // namespace quorlen::app::assets
