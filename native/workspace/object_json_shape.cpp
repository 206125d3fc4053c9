#include "workspace/object_json_shape.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorlen::workspace {
namespace {

// Bytes a string's common run is made of: printable ASCII other than the quote and the
// backslash. One table load per byte instead of four comparisons.
constexpr auto kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A single pass over the bytes that builds nothing: documents are read far more often than
// written, and a general parser spent most of a read copying strings and converting numbers
// that only needed checking. It reads JSON exactly as the general parser the client writes
// with does (strict RFC 8259, well-formed UTF-8 in strings, paired \u surrogates, numbers
// that overflow a double refused, a null byte ending the text), so nothing it accepts
// could be refused elsewhere and nothing once accepted is refused now.
class Checker {
 public:
  Checker(std::string_view text, std::size_t max_depth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()),
        max_depth_(max_depth) {}

  JsonShape run() {
    skip_space();
    if (p_ < end_ && *p_ == '{') {
      if (!top_object()) return JsonShape::invalid_json;
    } else {
      Value ignored;
      if (!value(0, ignored)) return JsonShape::invalid_json;
      top_is_object_ = false;
    }
    skip_space();
    // The general parser takes a null byte for the end of the text.
    if (p_ != end_ && *p_ != 0) return JsonShape::invalid_json;
    return top_is_object_ && version_one_ && elements_array_ ? JsonShape::versioned_elements
                                                             : JsonShape::unsupported_schema;
  }

 private:
  enum class Value { one, array, other };
  enum class Key { other, version, elements };

  // The scanning loops walk a local pointer: a byte read through the member could be the
  // member itself as far as the compiler knows, which would keep it in memory.
  void skip_space() {
    const unsigned char* q = p_;
    while (q < end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
    p_ = q;
  }
  bool take(unsigned char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // The top-level object: like any object, but it notes what its "version" and "elements"
  // members hold (the last of a repeated name counts).
  bool top_object() {
    ++p_;
    top_is_object_ = true;
    if (max_depth_ < 1) return false;
    skip_space();
    if (take('}')) return true;
    while (true) {
      skip_space();
      Key key = Key::other;
      if (!string(&key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Value v;
      if (!value(1, v)) return false;
      if (key == Key::version) version_one_ = v == Value::one;
      if (key == Key::elements) elements_array_ = v == Value::array;
      skip_space();
      if (take(',')) continue;
      return take('}');
    }
  }

  // One value inside `depth` levels of arrays and objects.
  bool value(std::size_t depth, Value& kind) {
    kind = Value::other;
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth + 1);
      case '[':
        kind = Value::array;
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return word("true", 4);
      case 'f':
        return word("false", 5);
      case 'n':
        return word("null", 4);
      default:
        return number(kind);
    }
  }

  bool object(std::size_t depth) {
    ++p_;
    if (depth > max_depth_) return false;
    skip_space();
    if (take('}')) return true;
    while (true) {
      skip_space();
      if (!string(nullptr)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Value ignored;
      if (!value(depth, ignored)) return false;
      skip_space();
      if (take(',')) continue;
      return take('}');
    }
  }

  bool array(std::size_t depth) {
    ++p_;
    if (depth > max_depth_) return false;
    skip_space();
    if (take(']')) return true;
    while (true) {
      skip_space();
      Value ignored;
      if (!value(depth, ignored)) return false;
      skip_space();
      if (take(',')) continue;
      return take(']');
    }
  }

  bool word(const char* text, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
    p_ += n;
    return true;
  }

  static int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits after "\u".
  bool code_unit(unsigned& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex(p_[i]);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<unsigned>(digit);
    }
    p_ += 4;
    return true;
  }

  // A string; with `key` set, says whether its text (escapes decoded) names a member the
  // shape looks at.
  bool string(Key* key) {
    if (!take('"')) return false;
    const unsigned char* start = p_;
    std::string decoded;  // only for a top-level name with escapes in it
    bool escaped = false;
    while (true) {
      // The common run: printable ASCII other than the quote and the backslash.
      const unsigned char* run = p_;
      const unsigned char* q = p_;
      while (q < end_ && kPlainStringBytes[*q]) ++q;
      p_ = q;
      if (key != nullptr && escaped) decoded.append(reinterpret_cast<const char*>(run), p_ - run);
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (key != nullptr && !escaped) decoded.assign(reinterpret_cast<const char*>(start), p_ - start);
        escaped = true;
        if (!escape(key != nullptr ? &decoded : nullptr)) return false;
        continue;
      }
      const unsigned char* before = p_;
      if (!utf8_sequence()) return false;
      if (key != nullptr && escaped) decoded.append(reinterpret_cast<const char*>(before), p_ - before);
    }
    if (key != nullptr) {
      const std::string_view name =
          escaped ? std::string_view(decoded)
                  : std::string_view(reinterpret_cast<const char*>(start), p_ - start);
      *key = name == "version" ? Key::version : name == "elements" ? Key::elements : Key::other;
    }
    ++p_;  // the closing quote
    return true;
  }

  // An escape; its text is added to `out` when given.
  bool escape(std::string* out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const unsigned char c = *p_++;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        if (out != nullptr) {
          static constexpr char kFrom[] = "\"\\/bfnrt";
          static constexpr char kTo[] = "\"\\/\b\f\n\r\t";
          out->push_back(kTo[std::strchr(kFrom, c) - kFrom]);
        }
        break;
      case 'u': {
        unsigned unit = 0;
        if (!code_unit(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          unsigned low = 0;
          if (!take('\\') || !take('u') || !code_unit(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        }
        // The names looked for are ASCII: any other character only has to differ from them.
        if (out != nullptr) out->push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
        break;
      }
      default:
        return false;
    }
    return true;
  }

  // One well-formed multi-byte UTF-8 sequence (no overlong forms, no surrogates, nothing
  // above U+10FFFF).
  bool utf8_sequence() {
    const unsigned char c = *p_;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - p_) < length) return false;
    if (p_[1] < low || p_[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if (p_[i] < 0x80 || p_[i] > 0xBF) return false;
    p_ += length;
    return true;
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
  // Past a run of digits; how many there were.
  long long skip_digits() {
    const unsigned char* q = p_;
    while (q < end_ && digit(*q)) ++q;
    const long long count = q - p_;
    p_ = q;
    return count;
  }

  bool number(Value& kind) {
    const unsigned char* start = p_;
    take('-');
    if (p_ == end_ || !digit(*p_)) return false;
    long long magnitude = 0;  // digits before the point, when they do not start with 0
    if (*p_ == '0') {
      ++p_;
    } else {
      magnitude = skip_digits();
    }
    bool plain = true;  // no fraction, no exponent
    if (take('.')) {
      plain = false;
      if (p_ == end_ || !digit(*p_)) return false;
      skip_digits();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      plain = false;
      ++p_;
      bool negative = false;
      if (!take('+')) negative = take('-');
      if (p_ == end_ || !digit(*p_)) return false;
      long long exponent = 0;
      while (p_ < end_ && digit(*p_)) {
        if (exponent < 1'000'000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      magnitude += negative ? -exponent : exponent;
    }
    if (plain && p_ - start == 1 && *start == '1') kind = Value::one;
    // Below 10^308 a number is a finite double. Above, it is whatever conversion says
    // (the general parser refuses one that overflows, integers beyond 64 bits included).
    if (magnitude > 308) {
      const std::string token(reinterpret_cast<const char*>(start), p_ - start);
      if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return false;
    }
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::size_t max_depth_;
  bool top_is_object_ = false;
  bool version_one_ = false;
  bool elements_array_ = false;
};

}  // namespace

JsonShape check_versioned_elements_json(std::string_view text, std::size_t max_depth) {
  // The general parser would skip a leading byte-order mark; JSON text never starts with one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    return JsonShape::invalid_json;
  return Checker(text, max_depth).run();
}

}  // namespace quorlen::workspace
