#pragma once
// The metadata of a canvas media chunk request: identifiers in base64url request headers,
// offset and total in decimal ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.hpp"
#include "app/result.hpp"

namespace quorlen::workspace {

// The header's text: "The canvas media metadata is incomplete." when it is missing, "The
// canvas media metadata is invalid." when it holds anything but visible ASCII and tabs.
Result<std::string_view> canvas_media_metadata_from_headers(const app::RawBody& request,
                                                            std::string_view name);
// The header decoded from base64url without padding into UTF-8 text.
Result<std::string> canvas_media_base64_header(const app::RawBody& request, std::string_view name);


}  // namespace quorlen::workspace
