#pragma once
// Unicode rules shared by the subsystems, through ICU.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorlen::text {

// Removes leading and trailing characters with the White_Space property.
std::string trim_white_space(std::string_view utf8);
// True when the text is empty or holds only White_Space characters.
bool is_blank(std::string_view utf8);
// Full Unicode lower-casing (SpecialCasing included, locale independent).
std::string to_lower_full(std::string_view utf8);
// Number of Unicode scalar values; the text must be valid UTF-8.
std::size_t scalar_count(std::string_view utf8);
// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace quorlen::text
