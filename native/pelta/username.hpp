#pragma once
// The Pelta user-name rule and the rule for lists of message identifiers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"

namespace quorlen::pelta {

// At most this many message identifiers (or user names) go into one receipt list.
inline constexpr std::size_t kMaxListLength = 64;

// Trims Unicode White_Space, lower-cases with the full Unicode mapping, and gives the
// result when it is 1 to 32 characters of 0-9, a-z and "_"; nothing otherwise.
std::optional<std::string> normalize_pelta_username(std::string_view text);

// The same test on the text exactly as given: no trimming, no lower-casing.
bool is_pelta_username(std::string_view text);

// At most 64 elements, each passing the identifier check; fails with `failure_text`.
// The list itself is never rewritten.
Result<void> check_pelta_message_ids(const std::vector<std::string>& ids,
                                     std::string_view failure_text);

}  // namespace quorlen::pelta
