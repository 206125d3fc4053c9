/*
 * Assembles a paged list path from a limit and an optional cursor, and percent-escapes single
 * values. page_query appends the cursor unescaped, which works because is_page_cursor has already
 * confined it to a number, a colon and a UUID.
 */
#include "auth/query.hpp"

#include <limits>

#include "app/header_values.hpp"
#include "records/identifier.hpp"

namespace quorlen::auth {

bool is_page_cursor(std::string_view cursor) {
  // Splits at the first colon, so a later one falls into the part checked as a UUID.
  const auto colon = cursor.find(':');
  if (colon == std::string_view::npos) return false;
  return app::parse_decimal_u64(cursor.substr(0, colon)).has_value() &&
         records::is_uuid_identifier(cursor.substr(colon + 1));
}

Result<std::string> page_query(std::string_view path, std::string_view key,
                               const std::optional<std::string>& cursor, std::uint32_t limit) {
  if (limit < 1 || limit > 50) return fail(kPageLimitInvalid);
  std::string out(path);
  out += "?limit=";
  out += std::to_string(limit);
  if (!cursor) return out;
  if (!is_page_cursor(*cursor)) return fail(kPageCursorInvalid);
  out += '&';
  out += key;
  out += '=';
  out += *cursor;
  return out;
}

std::string escape_query_value(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high four bits come first: a space, 0x20, becomes "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace quorlen::auth
