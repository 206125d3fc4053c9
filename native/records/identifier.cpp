/*
 * Reads a UUID from one of four text forms, picked by length alone, into 16 bytes and writes those
 * bytes back in a single form. Any wrapper is cut off first, so one digit loop serves all the
 * forms. The text-returning check is a parse followed by a format, which is why differently
 * written forms of one UUID come out equal.
 */
#include "records/identifier.hpp"

namespace quorlen::records {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, with hyphens at 8, 13, 18 and 23 when `hyphens` is set.
std::optional<UuidBytes> parse_digits(std::string_view text, bool hyphens) {
  UuidBytes id{};
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(c);
    // The bound on `digits` keeps the index below 16, inside the array.
    if (value < 0 || digits >= 32) return std::nullopt;
    // The high half comes first: "0f" stores 0 << 4 = 0x00, then 0x00 | 15 = 0x0f.
    id[digits / 2] =
        static_cast<std::uint8_t>(digits % 2 == 0 ? value << 4 : id[digits / 2] | value);
    ++digits;
  }
  if (digits != 32) return std::nullopt;
  return id;
}

}  // namespace

std::optional<UuidBytes> parse_uuid_bytes(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      // Without the braces 36 characters remain, and the hyphen positions count from zero again.
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

std::string format_uuid_bytes(const UuidBytes& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0F]);
  }
  return out;
}

Result<std::string> parse_uuid_identifier(std::string_view text) {
  const auto id = parse_uuid_bytes(text);
  if (!id) return fail(kInvalidIdentifier);
  return format_uuid_bytes(*id);
}

bool is_uuid_identifier(std::string_view text) { return parse_uuid_bytes(text).has_value(); }

}  // namespace quorlen::records
