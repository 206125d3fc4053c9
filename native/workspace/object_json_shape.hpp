#pragma once
// The outer shape shared by object documents and canvas documents: one JSON value that is
// an object with "version" equal to the integer 1 and "elements" an array. Only the shape
// is examined; the text itself is kept byte for byte by the callers.
#include <cstddef>
#include <string_view>

namespace quorlen::workspace {

enum class JsonShape {
  versioned_elements,  // valid JSON of the expected shape
  invalid_json,        // not exactly one JSON value, or nested deeper than allowed
  unsupported_schema,  // valid JSON of another shape
};

// Arrays and objects may be nested at most `max_depth` levels deep. Only space, tab, line
// feed and carriage return may surround the value; a byte-order mark is not JSON.
JsonShape check_versioned_elements_json(std::string_view text, std::size_t max_depth);

}  // namespace quorlen::workspace
