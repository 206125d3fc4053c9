#pragma once
// URL percent-decoding of request paths.
#include <string>
#include <string_view>

namespace quorlen::app::assets {

// Decodes every "%" followed by two hex digits into its byte; any other "%" stays as it is.
// Decodes once: "%252e" becomes "%2e", not ".".
std::string percent_decode(std::string_view text);

}  // namespace quorlen::app::assets
