#pragma once
#include <string_view>

namespace quorlen::dovrin {

// True when the UTF-8 text holds a control character: code points 0 to 31, 127 and 128
// to 159 (the C1 controls, encoded as 0xC2 0x80 to 0xC2 0x9F).
inline bool contains_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace quorlen::dovrin
