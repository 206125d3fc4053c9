#include "records/json_depth.hpp"

namespace quorlen::records {

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      // Brackets inside a string are text; an escape hides the character after it.
      for (++i; i < size && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace quorlen::records
