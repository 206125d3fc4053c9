/*
 * Trims, lower-cases, counts and checks UTF-8 text, taking character properties and case rules
 * from ICU. Trimming and the validity check step through the bytes by index, while lower-casing
 * goes through a UTF-16 string and back.
 */
#include "text/unicode.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quorlen::text {

namespace {

// Moves i past the character it read and returns a negative value for an ill-formed sequence. The
// caller must make sure that i is below the size.
UChar32 next_code_point(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

}  // namespace

std::string trim_white_space(std::string_view s) {
  int32_t begin = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (begin < n) {
    int32_t next = begin;
    UChar32 c = next_code_point(s, next);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = n;
  // Stops at begin, so an all-blank text ends with both indexes equal and gives an empty string.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return std::string(s.substr(begin, end - begin));
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::string to_lower_full(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx): "ä" is C3 A4, and only C3 counts.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

bool is_valid_utf8(std::string_view s) {
  // Stored documents are mostly ASCII: runs of it are passed eight bytes at a time, and
  // only the other characters go through ICU's decoder.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    while (n - i >= 8) {
      std::uint64_t block;
      std::memcpy(&block, s.data() + i, sizeof block);
      if ((block & kHighBits) != 0) break;
      i += 8;
    }
    // The block loop can end exactly at the end, as with 16 ASCII bytes, and s[i] would then be
    // out of range.
    if (i == n) break;
    if (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    if (next_code_point(s, i) < 0) return false;
  }
  return true;
}

}  // namespace quorlen::text
