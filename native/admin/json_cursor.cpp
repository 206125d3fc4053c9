/*
 * Reads JSON tokens from a borrowed byte view by moving one offset forward, without building a
 * tree. The token readers start with peek, which skips white space, so a caller can look at the
 * next byte, choose a reader by it and then call that reader. Failures are returned as text
 * carrying the offset reached. The offset is not rolled back, so a cursor cannot be used to retry
 * a value after a failure.
 */
#include "admin/json_cursor.hpp"

#include "text/unicode.hpp"

namespace quorlen::admin {
namespace {

// Nesting deeper than this is refused rather than risking the stack on a hostile reply.
constexpr int kMaxDepth = 128;

// Discards the value but keeps the error, so skip_value can return the outcome of any typed
// reader.
template <class T>
Result<void> drop(Result<T> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC. The
// caller has already ruled out lone surrogates, and a joined pair cannot exceed U+10FFFF, so four
// bytes are enough.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char JsonCursor::peek() {
  while (at_ < bytes_.size()) {
    const char c = bytes_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    ++at_;
  }
  return '\0';
}

// Tests the offset rather than peek's result, because a zero byte in the input also makes peek
// return '\0'.
bool JsonCursor::at_end() {
  peek();
  return at_ >= bytes_.size();
}

std::string JsonCursor::error(std::string_view what) const {
  return std::string(what) + " at byte " + std::to_string(at_);
}

std::string JsonCursor::describe_next() {
  switch (peek()) {
    case 'n': return "null";
    case 't':
    case 'f': return "boolean";
    case '"': return "string";
    case '[': return "sequence";
    case '{': return "map";
    case '\0': return "end of input";
    default: return "number";
  }
}

Result<void> JsonCursor::expect(char c) {
  if (peek() != c) return fail(error(std::string("expected `") + c + "`"));
  ++at_;
  return {};
}

// Near the end substr yields a shorter view, so a cut-off "tru" compares unequal instead of
// reading past the bytes. What follows the word is not looked at: "nullx" passes here and leaves
// the x for the caller's next check.
Result<void> JsonCursor::literal(std::string_view word) {
  peek();
  if (bytes_.substr(at_, word.size()) != word) return fail(error("expected ident"));
  at_ += word.size();
  return {};
}

Result<bool> JsonCursor::read_bool() {
  const char c = peek();
  if (c == 't') {
    if (auto word = literal("true"); !word) return fail(word.error());
    return true;
  }
  if (c == 'f') {
    if (auto word = literal("false"); !word) return fail(word.error());
    return false;
  }
  return fail(error("invalid type: " + describe_next() + ", expected a boolean"));
}

Result<void> JsonCursor::read_null() { return literal("null"); }

// Works on raw bytes and resolves escapes on the way; the closing quote is consumed but not
// returned.
Result<std::string> JsonCursor::read_string() {
  if (peek() != '"') return fail(error("invalid type: " + describe_next() + ", expected a string"));
  ++at_;
  std::string out;
  while (true) {
    if (at_ >= bytes_.size()) return fail(error("EOF while parsing a string"));
    const char c = bytes_[at_++];
    if (c == '"') break;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return fail(error("control character in string"));
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at_ >= bytes_.size()) return fail(error("EOF while parsing a string"));
    const char e = bytes_[at_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto read_hex4 = [this]() -> int {
          // The offset moves only once all four digits have proved valid, and -1 reports both too
          // few bytes and a bad digit.
          if (at_ + 4 > bytes_.size()) return -1;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(bytes_[at_ + i]);
            if (h < 0) return -1;
            v = v * 16 + h;
          }
          at_ += 4;
          return v;
        };
        const int first = read_hex4();
        if (first < 0) return fail(error("invalid escape"));
        std::uint32_t cp = static_cast<std::uint32_t>(first);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone trailing surrogate"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (bytes_.substr(at_, 2) != "\\u") return fail(error("lone leading surrogate"));
          at_ += 2;
          const int second = read_hex4();
          // A failed read_hex4 gives -1, which is below 0xDC00, so this test covers it too.
          if (second < 0xDC00 || second > 0xDFFF) return fail(error("invalid surrogate pair"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail(error("invalid escape"));
    }
  }
  // One check at the end suffices: code points from escapes are encoded correctly, so only bytes
  // copied as they stood can fail it.
  if (!text::is_valid_utf8(out)) return fail(error("invalid unicode in string"));
  return out;
}

// Checks the grammar and converts nothing. "-12.5e3" gives that same text with negative set and
// integral cleared, while "01" and "1." are refused. The token's text points into the cursor's
// bytes, so they must outlive it.
Result<NumberToken> JsonCursor::read_number() {
  const char first = peek();
  if (first != '-' && !is_digit(first))
    return fail(error("invalid type: " + describe_next() + ", expected a number"));
  const std::size_t start = at_;
  NumberToken token;
  if (bytes_[at_] == '-') {
    token.negative = true;
    ++at_;
  }
  if (at_ >= bytes_.size() || !is_digit(bytes_[at_])) return fail(error("invalid number"));
  if (bytes_[at_] == '0') {
    ++at_;
    // A leading zero stands alone.
    if (at_ < bytes_.size() && is_digit(bytes_[at_])) return fail(error("invalid number"));
  } else {
    while (at_ < bytes_.size() && is_digit(bytes_[at_])) ++at_;
  }
  if (at_ < bytes_.size() && bytes_[at_] == '.') {
    token.integral = false;
    ++at_;
    if (at_ >= bytes_.size() || !is_digit(bytes_[at_])) return fail(error("invalid number"));
    while (at_ < bytes_.size() && is_digit(bytes_[at_])) ++at_;
  }
  if (at_ < bytes_.size() && (bytes_[at_] == 'e' || bytes_[at_] == 'E')) {
    token.integral = false;
    ++at_;
    if (at_ < bytes_.size() && (bytes_[at_] == '+' || bytes_[at_] == '-')) ++at_;
    if (at_ >= bytes_.size() || !is_digit(bytes_[at_])) return fail(error("invalid number"));
    while (at_ < bytes_.size() && is_digit(bytes_[at_])) ++at_;
  }
  token.text = bytes_.substr(start, at_ - start);
  return token;
}

Result<void> JsonCursor::skip_value() { return skip_value(0); }

// The outermost value has depth 0 and each container passes on one more, so 129 nested arrays are
// read past and a 130th is refused.
Result<void> JsonCursor::skip_value(int depth) {
  if (depth > kMaxDepth) return fail(error("recursion limit exceeded"));
  switch (peek()) {
    case 'n': return read_null();
    case 't':
    case 'f': return drop(read_bool());
    case '"': return drop(read_string());
    case '[': {
      ++at_;
      if (peek() == ']') {
        ++at_;
        return {};
      }
      while (true) {
        if (auto element = skip_value(depth + 1); !element) return element;
        const char c = peek();
        if (c != ',' && c != ']') return fail(error("expected `,` or `]`"));
        // After a comma the loop goes straight to another value, so "[1,]" fails: the bracket
        // falls to read_number, which refuses it.
        ++at_;
        if (c == ']') return {};
      }
    }
    case '{': {
      ++at_;
      if (peek() == '}') {
        ++at_;
        return {};
      }
      while (true) {
        // Skipped strings are decoded in full, so a bad escape or invalid UTF-8 fails the reply
        // even inside a field nobody uses. Repeated keys are not noticed here.
        if (auto key = drop(read_string()); !key) return key;
        if (auto colon = expect(':'); !colon) return colon;
        if (auto value = skip_value(depth + 1); !value) return value;
        const char c = peek();
        if (c != ',' && c != '}') return fail(error("expected `,` or `}`"));
        ++at_;
        if (c == '}') return {};
      }
    }
    // The end of input and stray bytes land here too, and read_number refuses them because they
    // start with neither a minus nor a digit.
    default:
      return drop(read_number());
  }
}

}  // namespace quorlen::admin
