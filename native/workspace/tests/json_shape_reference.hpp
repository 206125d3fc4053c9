/*
 * Classifies a JSON text as invalid, as valid but of an unsupported shape, or as an object with
 * version 1 and an elements array. The parser drives ShapeWalker event by event without building a
 * document; the walker tracks depth and the last top-level key, and its flags are read only after
 * a successful parse. A walker serves one parse, since nothing resets its state.
 */
#pragma once
// The document shape check written on the general JSON parser's events: slow, but its
// reading of JSON is the parser's own. Tests and the fuzzer compare the fast checker with it.
#include <nlohmann/json.hpp>

#include <string_view>

#include "workspace/object_json_shape.hpp"

namespace quorlen::workspace::testing {

// The handler for the parser's SAX interface: returning false from an event stops the parse, which
// then reports failure.
class ShapeWalker {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit ShapeWalker(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return scalar(Value::other); }
  bool boolean(bool) { return scalar(Value::other); }
  bool number_integer(number_integer_t) { return scalar(Value::other); }
  // Only an unsigned integer of value 1 counts. A literal 1.0 arrives through number_float and is
  // therefore other.
  bool number_unsigned(number_unsigned_t v) { return scalar(v == 1 ? Value::one : Value::other); }
  bool number_float(number_float_t, const string_t&) { return scalar(Value::other); }
  bool string(string_t&) { return scalar(Value::other); }
  bool binary(binary_t&) { return scalar(Value::other); }

  bool start_object(std::size_t) {
    // The container is noted before enter() raises the depth, because it is itself a value of the
    // level that holds it.
    if (depth_ == 0) top_is_object_ = true;
    note_top_value(Value::other);
    return enter();
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) {
    note_top_value(Value::array);
    return enter();
  }
  bool end_array() { return leave(); }

  bool key(string_t& name) {
    // At depth 1 the key belongs to the top object; a nested "version" is ignored.
    if (depth_ == 1) {
      if (name == "version")
        pending_ = Pending::version;
      else if (name == "elements")
        pending_ = Pending::elements;
      else
        pending_ = Pending::none;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

  bool shape_ok() const { return top_is_object_ && version_one_ && elements_array_; }

 private:
  enum class Value { one, array, other };
  enum class Pending { none, version, elements };

  bool scalar(Value v) {
    note_top_value(v);
    return true;
  }
  void note_top_value(Value v) {
    // Values inside nested containers or a top-level array say nothing about the document's shape.
    if (depth_ != 1 || !top_is_object_) return;
    // Assigning instead of or-ing makes the last duplicate decide: {"version":1,"version":2} ends
    // with version_one_ false.
    if (pending_ == Pending::version) version_one_ = v == Value::one;
    if (pending_ == Pending::elements) elements_array_ = v == Value::array;
    pending_ = Pending::none;
  }
  bool enter() {
    ++depth_;
    // The limit is inclusive: with max_depth_ 2, "[[" is still allowed and a third bracket stops
    // the parse.
    return depth_ <= max_depth_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool version_one_ = false;
  bool elements_array_ = false;
  Pending pending_ = Pending::none;
};

inline JsonShape reference_shape(std::string_view text, std::size_t max_depth) {
  // The parser would skip a UTF-8 byte order mark, so it has to be refused before parsing.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    return JsonShape::invalid_json;
  ShapeWalker walker(max_depth);
  bool parsed = false;
  try {
    // The last argument asks for strict parsing, so anything but whitespace after the document is
    // an error.
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &walker,
                                       nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  }
  // Nesting past max_depth also ends here, so too deep a document is reported as invalid JSON and
  // not as an unsupported schema.
  if (!parsed) return JsonShape::invalid_json;
  return walker.shape_ok() ? JsonShape::versioned_elements : JsonShape::unsupported_schema;
}

}  // namespace quorlen::workspace::testing
