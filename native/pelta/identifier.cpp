/*
 * Accepts a UUID in four written forms, told apart by length alone, and returns one lower-case
 * hyphenated text for all of them. The switch takes off braces or a prefix, and canonical_digits
 * then checks and rewrites the rest in a single pass.
 */
#include "pelta/identifier.hpp"

namespace quorlen::pelta {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, with hyphens at 8, 13, 18 and 23 when `hyphens` is set; writes the canonical
// text into `out`.
bool canonical_digits(std::string_view text, bool hyphens, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  out.reserve(36);
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return false;
      continue;
    }
    const int value = hex_value(c);
    if (value < 0) return false;
    // Placed by digits written, not by input position, so hyphenated and plain input give the same
    // text: the first hyphen comes before the ninth digit.
    if (digits == 8 || digits == 12 || digits == 16 || digits == 20) out.push_back('-');
    out.push_back(kHex[value]);
    ++digits;
  }
  return digits == 32;
}

}  // namespace

Result<std::string> parse_uuid_identifier(std::string_view text) {
  std::string out;
  bool ok = false;
  switch (text.size()) {
    case 32:
      ok = canonical_digits(text, false, out);
      break;
    case 36:
      ok = canonical_digits(text, true, out);
      break;
    case 38:
      ok = text.front() == '{' && text.back() == '}' &&
           canonical_digits(text.substr(1, 36), true, out);
      break;
    // The 9-character prefix and 36 characters of UUID make 45; the prefix matches in lower case
    // only.
    case 45:
      ok = text.starts_with("urn:uuid:") && canonical_digits(text.substr(9), true, out);
      break;
    default:
      break;
  }
  if (!ok) return fail(kInvalidIdentifier);
  return out;
}

bool is_uuid_identifier(std::string_view text) { return parse_uuid_identifier(text).has_value(); }

}  // namespace quorlen::pelta
