#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlen::dovrin {

// A storage node's refusal as one sentence: the node's own `error` text when its body is
// an error record, else "Dovrin request failed ({status}).".
std::string storage_node_error_text(std::uint16_t status, std::string_view body);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quorlen::dovrin
