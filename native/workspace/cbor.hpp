#pragma once
// A small CBOR codec for the workspace's stored formats.
//
// The encoder writes deterministic CBOR: every head in its shortest form, definite lengths
// only, map keys in ascending byte order of their encodings. The reader decodes any
// well-formed item (indefinite lengths and long heads included) into a Value, with a
// nesting limit, and tells its failures apart in this order: malformed, trailing data,
// not deterministically encoded. Wrong types are left to the caller, which inspects the
// Value.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlen::workspace::cbor {

inline constexpr std::size_t kMaxNesting = 256;

enum class Type : std::uint8_t {
  Unsigned,   // major type 0
  Negative,   // major type 1: the value is -1 - argument
  Bytes,
  Text,
  Array,
  Map,
  Tag,
  Bool,
  Null,
  Undefined,
  Simple,     // any other simple value
  Float,      // half, single or double, kept as its bits and width
};

class Value {
 public:
  Value() : type_(Type::Null) {}

  static Value unsigned_integer(std::uint64_t v);
  // -1 - argument, the way major type 1 carries it.
  static Value negative_argument(std::uint64_t argument);
  static Value integer(std::int64_t v);
  static Value bytes(std::span<const std::uint8_t> b);
  static Value text(std::string_view t);
  static Value array(std::vector<Value> items);
  static Value map(std::vector<std::pair<Value, Value>> entries);
  // Keys and values alternating, the way a map holds them.
  static Value map_of(std::vector<Value> keys_and_values);
  static Value tag(std::uint64_t number, Value content);
  static Value boolean(bool v);
  static Value null();
  static Value undefined();
  static Value simple(std::uint8_t v);
  // width: 2, 4 or 8 bytes.
  static Value floating(std::uint64_t bits, std::uint8_t width);

  Type type() const { return type_; }
  bool is_text() const { return type_ == Type::Text; }
  bool is_bytes() const { return type_ == Type::Bytes; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_map() const { return type_ == Type::Map; }
  bool is_integer() const { return type_ == Type::Unsigned || type_ == Type::Negative; }

  // The argument of the head: the integer of Unsigned, the stored argument of Negative,
  // the number of a Tag, the value of Simple, the bits of Float, 0/1 of Bool.
  std::uint64_t argument() const { return number_; }
  // Unsigned integers only.
  bool unsigned_in(std::uint64_t low, std::uint64_t high) const {
    return type_ == Type::Unsigned && number_ >= low && number_ <= high;
  }
  std::uint8_t float_width() const { return float_width_; }

  // Text (UTF-8) or byte-string contents.
  const std::string& string_data() const { return data_; }
  std::span<const std::uint8_t> byte_data() const {
    return {reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size()};
  }
  // Array items.
  const std::vector<Value>& items() const { return items_; }
  // Map entries.
  std::size_t map_size() const { return items_.size() / 2; }
  const Value& map_key(std::size_t i) const { return items_[2 * i]; }
  const Value& map_value(std::size_t i) const { return items_[2 * i + 1]; }
  // Tag content.
  const Value& tagged() const { return items_.front(); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  explicit Value(Type type) : type_(type) {}
  Type type_;
  std::uint8_t float_width_ = 0;
  std::uint64_t number_ = 0;
  std::string data_;
  std::vector<Value> items_;  // array items; map keys and values alternating; tag content
};

// Streaming deterministic writer.
class Encoder {
 public:
  Encoder& unsigned_integer(std::uint64_t v) { return head(0, v); }
  Encoder& integer(std::int64_t v);
  Encoder& bytes(std::span<const std::uint8_t> b);
  Encoder& text(std::string_view t);
  Encoder& array_head(std::uint64_t count) { return head(4, count); }
  Encoder& map_head(std::uint64_t count) { return head(5, count); }
  Encoder& tag_head(std::uint64_t number) { return head(6, number); }
  Encoder& boolean(bool v);
  Encoder& null();
  // Major type and argument in the shortest head.
  Encoder& head(std::uint8_t major, std::uint64_t argument);
  Encoder& raw(std::span<const std::uint8_t> b);

  const std::vector<std::uint8_t>& bytes_written() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Deterministic encoding of a whole value. Fails when the value nests deeper than
// kMaxNesting levels, with a description of that.
std::expected<std::vector<std::uint8_t>, std::string> encode(const Value& value);

// One item decoded from the start of the input and the number of bytes it took, or the
// decoder's description of why the input is not a well-formed item.
struct Decoded {
  Value value;
  std::size_t consumed = 0;
};
std::expected<Decoded, std::string> decode_prefix(std::span<const std::uint8_t> input);

enum class Strictness : std::uint8_t {
  // Any well-formed encoding (long heads, indefinite lengths) is taken at its value.
  Lenient,
  // The input must be exactly what the deterministic encoder writes for its value.
  Deterministic,
};

// ReencodeFailed is no longer given: the reader keeps to the encoder's nesting limit, so
// whatever it decodes can be encoded. Callers keep their sentence for it.
enum class ReadFailure : std::uint8_t { Malformed, Trailing, ReencodeFailed, NonDeterministic };

struct ReadError {
  ReadFailure failure;
  std::string description;  // the decoder's or encoder's own text; empty otherwise
};

// Whether text strings are checked to be UTF-8. Trusted only for bytes this process has
// already read in full with the check (known by their digest).
enum class TextCheck : std::uint8_t { Validate, Trusted };

// Exactly one item, nothing after it. In Deterministic mode the input must be byte for byte
// what the encoder writes for the item. The failure order is that of ReadFailure.
std::expected<Value, ReadError> read(std::span<const std::uint8_t> input, Strictness strictness,
                                     TextCheck text_check = TextCheck::Validate);

}  // namespace quorlen::workspace::cbor
