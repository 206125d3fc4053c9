/*
 * Builds CBOR values, encodes them deterministically and decodes them again. Encoding walks a
 * Value tree recursively into an Encoder, which appends bytes to its buffer and sorts map entries
 * by their encoded keys. Decoding runs a Decoder once over the input; its item method calls itself
 * for nested content and notes along the way whether the input had the deterministic form, so a
 * strict read needs no second encoding. Both directions apply the same nesting limit.
 */
#include "workspace/cbor.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace quorlen::workspace::cbor {

Value Value::unsigned_integer(std::uint64_t v) {
  Value out(Type::Unsigned);
  out.number_ = v;
  return out;
}

// Takes the CBOR argument n that stands for -1 - n, so 0 means -1. This reaches values below the
// range of int64_t.
Value Value::negative_argument(std::uint64_t argument) {
  Value out(Type::Negative);
  out.number_ = argument;
  return out;
}

Value Value::integer(std::int64_t v) {
  if (v >= 0) return unsigned_integer(static_cast<std::uint64_t>(v));
  // One is added before negating because the plain negation of INT64_MIN would overflow. For -5
  // the argument is 4.
  return negative_argument(static_cast<std::uint64_t>(-(v + 1)));
}

Value Value::bytes(std::span<const std::uint8_t> b) {
  Value out(Type::Bytes);
  out.data_.assign(reinterpret_cast<const char*>(b.data()), b.size());
  return out;
}

Value Value::text(std::string_view t) {
  Value out(Type::Text);
  out.data_.assign(t);
  return out;
}

Value Value::array(std::vector<Value> items) {
  Value out(Type::Array);
  out.items_ = std::move(items);
  return out;
}

// Expects keys and values alternating in one flat list, so the number of items must be even. The
// order is kept as given; sorting happens during encoding.
Value Value::map_of(std::vector<Value> keys_and_values) {
  Value out(Type::Map);
  out.items_ = std::move(keys_and_values);
  return out;
}

// Flattens the pairs into the alternating layout that map_of takes directly.
Value Value::map(std::vector<std::pair<Value, Value>> entries) {
  Value out(Type::Map);
  out.items_.reserve(entries.size() * 2);
  for (auto& [k, v] : entries) {
    out.items_.push_back(std::move(k));
    out.items_.push_back(std::move(v));
  }
  return out;
}

// The tag number takes the number field, and the content is the single entry of the item list.
Value Value::tag(std::uint64_t number, Value content) {
  Value out(Type::Tag);
  out.number_ = number;
  out.items_.push_back(std::move(content));
  return out;
}

Value Value::boolean(bool v) {
  Value out(Type::Bool);
  out.number_ = v ? 1 : 0;
  return out;
}

Value Value::null() { return Value(Type::Null); }
Value Value::undefined() { return Value(Type::Undefined); }

Value Value::simple(std::uint8_t v) {
  Value out(Type::Simple);
  out.number_ = v;
  return out;
}

// Keeps the raw bit pattern and its width in bytes (2, 4 or 8) instead of a double, so a decoded
// float is written back in the same width with the same bits, NaN payloads included.
Value Value::floating(std::uint64_t bits, std::uint8_t width) {
  Value out(Type::Float);
  out.number_ = bits;
  out.float_width_ = width;
  return out;
}

// ---- Encoder ----

Encoder& Encoder::head(std::uint8_t major, std::uint64_t argument) {
  // The major type fills the upper three bits of the first byte, which leaves five for a small
  // argument or a length code: major 3 gives 0x60.
  const auto mt = static_cast<std::uint8_t>(major << 5);
  auto put_be = [this](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Picks the shortest form that holds the argument, which deterministic output depends on. For
  // major 0, 23 becomes the single byte 17, 24 becomes 18 18, and 500 becomes 19 01 F4, all in
  // hexadecimal.
  if (argument < 24) {
    out_.push_back(static_cast<std::uint8_t>(mt | argument));
  } else if (argument <= 0xFF) {
    out_.push_back(mt | 24);
    put_be(argument, 1);
  } else if (argument <= 0xFFFF) {
    out_.push_back(mt | 25);
    put_be(argument, 2);
  } else if (argument <= 0xFFFFFFFFull) {
    out_.push_back(mt | 26);
    put_be(argument, 4);
  } else {
    out_.push_back(mt | 27);
    put_be(argument, 8);
  }
  return *this;
}

Encoder& Encoder::integer(std::int64_t v) {
  if (v >= 0) return head(0, static_cast<std::uint64_t>(v));
  // The same mapping as in Value::integer: -500 has the argument 499 and is written as 39 01 F3 in
  // hexadecimal.
  return head(1, static_cast<std::uint64_t>(-(v + 1)));
}

Encoder& Encoder::bytes(std::span<const std::uint8_t> b) {
  head(2, b.size());
  return raw(b);
}

Encoder& Encoder::text(std::string_view t) {
  // The length counts bytes, not characters. The text is written as given, without a UTF-8 check.
  head(3, t.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.data());
  out_.insert(out_.end(), bytes, bytes + t.size());
  return *this;
}

Encoder& Encoder::boolean(bool v) {
  out_.push_back(v ? 0xF5 : 0xF4);
  return *this;
}

Encoder& Encoder::null() {
  out_.push_back(0xF6);
  return *this;
}

// Appends without a head, so the caller must pass either finished CBOR or the content belonging to
// a head just written.
Encoder& Encoder::raw(std::span<const std::uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

namespace {

// Appends v to e, with depth counting the containers and tags around it. A result of false means
// the nesting limit was exceeded; e may then hold a half-written item and must be discarded, as
// encode does.
bool encode_into(Encoder& e, const Value& v, std::size_t depth) {
  switch (v.type()) {
    case Type::Unsigned:
      e.head(0, v.argument());
      return true;
    case Type::Negative:
      e.head(1, v.argument());
      return true;
    case Type::Bytes:
      e.bytes(v.byte_data());
      return true;
    case Type::Text:
      e.text(v.string_data());
      return true;
    case Type::Array:
      if (depth >= kMaxNesting) return false;
      e.array_head(v.items().size());
      for (const auto& item : v.items())
        if (!encode_into(e, item, depth + 1)) return false;
      return true;
    case Type::Map: {
      if (depth >= kMaxNesting) return false;
      // Deterministic maps order their entries by the bytes of the encoded keys.
      std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> keys;
      keys.reserve(v.map_size());
      for (std::size_t i = 0; i < v.map_size(); ++i) {
        // Each key gets an encoder of its own, so its bytes can be compared first and then copied
        // into the output without encoding the key twice.
        Encoder k;
        if (!encode_into(k, v.map_key(i), depth + 1)) return false;
        keys.emplace_back(k.take(), i);
      }
      // The comparison is bytewise over the encoded keys, head included: 10 (0A) comes before 100
      // (18 64), which comes before -1 (20), and a shorter text comes before a longer one. Equal
      // keys are not merged and keep their given order.
      std::stable_sort(keys.begin(), keys.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      e.map_head(v.map_size());
      for (const auto& [key_bytes, index] : keys) {
        e.raw(key_bytes);
        if (!encode_into(e, v.map_value(index), depth + 1)) return false;
      }
      return true;
    }
    case Type::Tag:
      // A tag uses up a nesting level like an array or a map, since its content is encoded by
      // another recursive call.
      if (depth >= kMaxNesting) return false;
      e.tag_head(v.argument());
      return encode_into(e, v.tagged(), depth + 1);
    case Type::Bool:
      e.boolean(v.argument() != 0);
      return true;
    case Type::Null:
      e.null();
      return true;
    case Type::Undefined: {
      const std::uint8_t b = 0xF7;
      e.raw({&b, 1});
      return true;
    }
    case Type::Simple:
      e.head(7, v.argument());
      return true;
    case Type::Float: {
      std::uint8_t buf[9];
      const int n = v.float_width();
      buf[0] = n == 2 ? 0xF9 : n == 4 ? 0xFA : 0xFB;
      // Writes the stored bits most significant byte first. The buffer has room for the head byte
      // and at most 8 bytes of content.
      for (int i = 0; i < n; ++i) buf[1 + i] = static_cast<std::uint8_t>(v.argument() >> (8 * (n - 1 - i)));
      e.raw({buf, static_cast<std::size_t>(n + 1)});
      return true;
    }
  }
  return false;
}

// Reads items from a span it does not own, so the input must outlive it. Once an item has failed,
// the position may lie in the middle of that item and decoding cannot resume.
class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> in, TextCheck text_check = TextCheck::Validate)
      : in_(in), text_check_(text_check) {}

  std::expected<Value, std::string> item(std::size_t depth) {
    if (pos_ >= in_.size()) return fail_eof();
    const std::size_t start = pos_;
    const std::uint8_t initial = in_[pos_++];
    const std::uint8_t major = initial >> 5;
    const std::uint8_t info = initial & 0x1F;
    // A break byte is major 7 with information 31, so it must be caught before the next line;
    // simple() would otherwise return it as simple value 31.
    if (initial == 0xFF) return fail_at("unexpected break", start);
    if (major == 7) return simple(info, start);
    if (info == 31) {
      if (major == 0 || major == 1 || major == 6)
        return fail_at("indefinite length is not allowed for this major type", start);
      return indefinite(major, depth, start);
    }
    auto arg = argument(info, start);
    if (!arg) return std::unexpected(arg.error());
    // Longer heads are valid CBOR and still decode; they only clear the flag. 18 05 gives 5, but
    // the encoder would write 05.
    if (info >= 24 && !shortest(info, *arg)) deterministic_ = false;
    switch (major) {
      case 0:
        return Value::unsigned_integer(*arg);
      case 1:
        return Value::negative_argument(*arg);
      case 2:
      case 3: {
        // Comparing with the bytes left, instead of adding the length to the position, keeps a
        // huge declared length from wrapping.
        if (*arg > in_.size() - pos_) return fail_eof();
        std::string_view s(reinterpret_cast<const char*>(in_.data() + pos_), *arg);
        pos_ += *arg;
        // The position has already moved past the content, so the span starts the argument's
        // length before it.
        if (major == 2) return Value::bytes({in_.data() + pos_ - *arg, *arg});
        if (text_check_ == TextCheck::Validate && !text::is_valid_utf8(s))
          return fail_at("text string is not valid UTF-8", start);
        return Value::text(s);
      }
      case 4: {
        if (depth >= kMaxNesting) return fail_depth(start);
        // Every item takes at least one byte: a count beyond the input cannot be complete.
        if (*arg > in_.size() - pos_) return fail_eof();
        std::vector<Value> items;
        items.reserve(first_capacity(*arg));
        for (std::uint64_t i = 0; i < *arg; ++i) {
          auto v = item(depth + 1);
          if (!v) return v;
          items.push_back(std::move(*v));
        }
        return Value::array(std::move(items));
      }
      case 5: {
        if (depth >= kMaxNesting) return fail_depth(start);
        // An entry needs at least two bytes, one for the key and one for the value. Halving the
        // bytes left avoids doubling a count that might overflow.
        if (*arg > (in_.size() - pos_) / 2) return fail_eof();
        std::vector<Value> entries;
        entries.reserve(2 * first_capacity(*arg));
        std::span<const std::uint8_t> previous_key;
        for (std::uint64_t i = 0; i < *arg; ++i) {
          const std::size_t key_start = pos_;
          auto k = item(depth + 1);
          if (!k) return k;
          // Must run before the value is decoded, while the position still marks the end of the
          // key.
          key_in_order(previous_key, key_start);
          auto v = item(depth + 1);
          if (!v) return v;
          entries.push_back(std::move(*k));
          entries.push_back(std::move(*v));
        }
        return Value::map_of(std::move(entries));
      }
      default: {  // 6: tag
        if (depth >= kMaxNesting) return fail_depth(start);
        auto content = item(depth + 1);
        if (!content) return content;
        return Value::tag(*arg, std::move(*content));
      }
    }
  }

  std::size_t position() const { return pos_; }
  // Whether everything decoded so far is exactly what the deterministic encoder writes for
  // its value: every head in its shortest form, definite lengths only, map keys in
  // ascending order of their bytes. Floats keep their width and simple values have one
  // form, so nothing else can differ.
  bool deterministic() const { return deterministic_; }

 private:
  std::unexpected<std::string> fail_at(std::string what, std::size_t offset) {
    return std::unexpected(what + " at offset " + std::to_string(offset));
  }
  std::unexpected<std::string> fail_eof() {
    return std::unexpected(std::string("unexpected end of input"));
  }
  std::unexpected<std::string> fail_depth(std::size_t offset) {
    return fail_at("nesting deeper than " + std::to_string(kMaxNesting) + " levels", offset);
  }

  // A count's first allocation: a count is bounded only by the bytes left, and every level
  // of a nested input may claim all of them, so larger containers grow as they fill.
  static std::size_t first_capacity(std::uint64_t count) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, 64));
  }

  // Tells whether the argument was too large for the next smaller form: a two-byte argument of 255
  // is not shortest, 256 is. Expects info from 24 to 27, so the default case stands for 27.
  static bool shortest(std::uint8_t info, std::uint64_t argument) {
    switch (info) {
      case 24: return argument >= 24;
      case 25: return argument > 0xFF;
      case 26: return argument > 0xFFFF;
      default: return argument > 0xFFFFFFFFull;
    }
  }

  // The key just decoded (from key_start to here) must not sort before the one before it.
  void key_in_order(std::span<const std::uint8_t>& previous, std::size_t key_start) {
    const std::span<const std::uint8_t> key = in_.subspan(key_start, pos_ - key_start);
    // The first key has no predecessor, shown by a span without data. Equal neighbours pass, which
    // matches the encoder, as it keeps duplicate keys too.
    if (previous.data() != nullptr &&
        std::lexicographical_compare(key.begin(), key.end(), previous.begin(), previous.end()))
      deterministic_ = false;
    previous = key;
  }

  std::expected<std::uint64_t, std::string> argument(std::uint8_t info, std::size_t start) {
    if (info < 24) return info;
    if (info > 27) return fail_at("reserved additional information " + std::to_string(info), start);
    // Information 24, 25, 26 and 27 announce 1, 2, 4 and 8 bytes.
    const std::size_t n = std::size_t{1} << (info - 24);
    if (n > in_.size() - pos_) return fail_eof();
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | in_[pos_++];
    return v;
  }

  std::expected<Value, std::string> simple(std::uint8_t info, std::size_t start) {
    switch (info) {
      case 20: return Value::boolean(false);
      case 21: return Value::boolean(true);
      case 22: return Value::null();
      case 23: return Value::undefined();
      case 24: {
        if (pos_ >= in_.size()) return fail_eof();
        const std::uint8_t v = in_[pos_++];
        // Values below 32 are refused here so that there is one spelling for each: F8 14 would
        // otherwise be a second way to write false, which is F4.
        if (v < 32) return fail_at("simple value " + std::to_string(v) + " in a two-byte form", start);
        return Value::simple(v);
      }
      case 25:
      case 26:
      case 27: {
        const std::size_t n = std::size_t{1} << (info - 24);
        if (n > in_.size() - pos_) return fail_eof();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i) bits = (bits << 8) | in_[pos_++];
        return Value::floating(bits, static_cast<std::uint8_t>(n));
      }
      case 28:
      case 29:
      case 30:
        return fail_at("reserved additional information " + std::to_string(info), start);
      default:
        // Reached for 0 to 19 only, as item() has already refused 31.
        return Value::simple(info);
    }
  }

  // False at the end of the input too, so the loops that wait for a break go on to a read that
  // reports the missing bytes.
  bool at_break() const { return pos_ < in_.size() && in_[pos_] == 0xFF; }

  std::expected<Value, std::string> indefinite(std::uint8_t major, std::size_t depth, std::size_t start) {
    deterministic_ = false;
    if (major == 2 || major == 3) {
      std::string joined;
      while (!at_break()) {
        if (pos_ >= in_.size()) return fail_eof();
        const std::size_t chunk_start = pos_;
        const std::uint8_t initial = in_[pos_];
        // Chunks must have the string's own major type and a definite length, so strings cannot
        // nest and need no depth test. With validation on, each text chunk is checked alone, and a
        // character split across two chunks is refused.
        if ((initial >> 5) != major || (initial & 0x1F) == 31)
          return fail_at("invalid chunk in an indefinite-length string", chunk_start);
        auto chunk = item(depth + 1);
        if (!chunk) return chunk;
        joined += chunk->string_data();
      }
      ++pos_;
      if (major == 2)
        return Value::bytes({reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()});
      return Value::text(joined);
    }
    if (depth >= kMaxNesting) return fail_depth(start);
    if (major == 4) {
      std::vector<Value> items;
      while (!at_break()) {
        auto v = item(depth + 1);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      ++pos_;
      return Value::array(std::move(items));
    }
    std::vector<Value> entries;
    while (!at_break()) {
      auto k = item(depth + 1);
      if (!k) return k;
      // Without this test the break would be read as the value and reported merely as an
      // unexpected break.
      if (at_break()) return fail_at("map ends after a key without its value", pos_);
      auto v = item(depth + 1);
      if (!v) return v;
      entries.push_back(std::move(*k));
      entries.push_back(std::move(*v));
    }
    ++pos_;
    return Value::map_of(std::move(entries));
  }

  std::span<const std::uint8_t> in_;
  TextCheck text_check_;
  // Never passes the end of the input, which is what keeps the subtractions from in_.size() from
  // wrapping.
  std::size_t pos_ = 0;
  // Goes from true to false and never back, so one deviation at any depth marks the whole input.
  bool deterministic_ = true;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode(const Value& value) {
  Encoder e;
  if (!encode_into(e, value, 0))
    return std::unexpected("the value nests deeper than " + std::to_string(kMaxNesting) + " levels");
  return e.take();
}

// Decodes the first item and returns it with the number of bytes it took, so the caller can
// continue after it. Text is checked for UTF-8, and non-deterministic forms are accepted.
std::expected<Decoded, std::string> decode_prefix(std::span<const std::uint8_t> input) {
  Decoder d(input);
  auto v = d.item(0);
  if (!v) return std::unexpected(std::move(v).error());
  return Decoded{std::move(*v), d.position()};
}

// Decodes an input that must consist of exactly one item. Malformed content is reported first,
// then trailing bytes, then a non-deterministic form, and only the first of these carries a
// message. Empty input counts as malformed.
std::expected<Value, ReadError> read(std::span<const std::uint8_t> input, Strictness strictness,
                                     TextCheck text_check) {
  Decoder d(input, text_check);
  auto item = d.item(0);
  if (!item) return std::unexpected(ReadError{ReadFailure::Malformed, std::move(item).error()});
  if (d.position() != input.size()) return std::unexpected(ReadError{ReadFailure::Trailing, {}});
  // The decoder keeps to the encoder's nesting limit, so whatever it decoded can be
  // encoded again; whether that gives back the input was followed while decoding.
  if (strictness == Strictness::Deterministic && !d.deterministic())
    return std::unexpected(ReadError{ReadFailure::NonDeterministic, {}});
  return std::move(*item);
}

}  // namespace quorlen::workspace::cbor
