#include "auth/query.hpp"

#include <limits>

#include "pelta/identifier.hpp"

namespace quorlen::auth {

namespace {

bool is_unsigned_64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool is_page_cursor(std::string_view cursor) {
  const auto colon = cursor.find(':');
  if (colon == std::string_view::npos) return false;
  return is_unsigned_64(cursor.substr(0, colon)) &&
         pelta::is_uuid_identifier(cursor.substr(colon + 1));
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
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace quorlen::auth
