#pragma once
// Query parts of service request paths: the paged list query and one escaped value.
// Both run before any network access, so a bad value never reaches the service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::auth {

inline constexpr const char* kPageLimitInvalid = "Page limit is invalid.";
inline constexpr const char* kPageCursorInvalid = "Page cursor is invalid.";

// path + "?limit=" + limit, then "&" key "=" cursor when a cursor is given. The limit is
// 1 to 50; the cursor is "<u64 position>:<uuid>" and is written exactly as given.
Result<std::string> page_query(std::string_view path, std::string_view key,
                               const std::optional<std::string>& cursor, std::uint32_t limit);

// Percent-escapes every byte outside A-Z a-z 0-9 - . _ ~ with two upper-case hex digits.
std::string escape_query_value(std::string_view value);

// The checks page_query applies to a cursor, for callers that test a cursor on its own.
bool is_page_cursor(std::string_view cursor);

}  // namespace quorlen::auth
