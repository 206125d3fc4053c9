#pragma once
// The Content-Type of a served file, chosen by its extension.
#include <string_view>

namespace quorlen::app::assets {

// Falls back to "application/octet-stream" for an unknown extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace quorlen::app::assets
