#pragma once
// Strict standard base64 for the storage-move payload: the padding must be present and
// canonical, unused low bits zero, and nothing else (no white space) in the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlen::dovrin {

// The decoded bytes, or nothing when the text is not canonical base64.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace quorlen::dovrin
