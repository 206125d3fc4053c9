/*
 * Appends JSON text to a caller's string; the header's templates walk a record's fields and call
 * down to these functions for strings and numbers. Nothing is cleared first, so output builds up
 * in call order. A double is first turned into its shortest digits plus an exponent, and its
 * layout is chosen from those two.
 */
#include "admin/record_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorlen::admin {

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and
        // pass for a control character. With it, bytes from 0x80 up are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void write_u64(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void write_i64(std::string& out, std::int64_t value) { out += std::to_string(value); }

void write_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  if (std::signbit(value)) out += '-';
  value = std::fabs(value);
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits from the scientific form "d.ddde±x".
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::scientific);
  (void)ec;
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  // Position of the decimal point counted from the first digit.
  const int point = exponent + 1;
  // 12.0 gives digits 12 and point 2, hence "12.0"; 1e15 gives digit 1, point 16 and fifteen added
  // zeros. 1e16 has point 17 and takes the exponent form.
  if (n <= point && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    // For 0.0001 the exponent is -4 and point is -3, so three zeros go before the digit.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

}  // namespace quorlen::admin
