#pragma once
// A strict JSON reader that walks the reply's bytes directly, so typed replies are decoded
// without building an untyped JSON value first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::admin {

// A number token as written: the reader of each field type decides what it accepts.
struct NumberToken {
  std::string_view text;
  bool negative = false;
  bool integral = true;  // no fraction and no exponent
};

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view bytes) : bytes_(bytes) {}

  // Skips JSON white space (space, tab, line feed, carriage return) and returns the next
  // byte, or '\0' at the end.
  char peek();
  bool at_end();
  std::size_t position() const { return at_; }

  // Consumes `c` after white space, else fails with `what`.
  Result<void> expect(char c);
  Result<std::string> read_string();
  Result<NumberToken> read_number();
  Result<bool> read_bool();
  Result<void> read_null();
  // Reads past one well-formed value of any type.
  Result<void> skip_value();

  // A failure text that names the position.
  std::string error(std::string_view what) const;
  // How the value at the cursor is named in a type error ("null", "string", ...).
  std::string describe_next();

 private:
  Result<void> literal(std::string_view word);
  Result<void> skip_value(int depth);

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace quorlen::admin
