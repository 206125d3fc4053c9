#pragma once
// One set of decoding rules for every record the native side takes in: command arguments
// (the argument road) and typed service replies (the reply road).
//
// A record is a struct with a static `kRecordName` and a static `fields()` returning a
// tuple of field descriptors in declaration order (ascending byte order of the keys):
//
//   struct OkResponse {
//     bool ok{};
//     static constexpr std::string_view kRecordName = "OkResponse";
//     static constexpr auto fields() { return std::tuple{required("ok", &OkResponse::ok)}; }
//   };
//
// It decodes from a JSON object (keys in any order, unknown keys skipped, optional fields
// null or absent) or from a JSON array of its fields in declaration order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace quorlen::records {

using json = nlohmann::json;

enum class Road { argument, reply };

template <class T>
using Decoded = std::expected<T, std::string>;

// How a found JSON value is named in a decoding message.
std::string describe_found(const json& value);

// The keys that stood more than once in `object` of the reply body being decoded on this
// thread, or nothing. The parsed value keeps only the last of a repeated key, so the
// repetition is remembered beside it; only a typed record's known key may not repeat.
const std::vector<std::string>* repeated_keys_of(const json& object);
std::string invalid_type(const json& found, std::string_view expected);

// Field descriptors.
template <class R, class M>
struct RequiredField {
  std::string_view key;
  M R::*member;
};
template <class R, class M>
struct OptionalField {
  std::string_view key;
  std::optional<M> R::*member;
};
template <class R, class M>
struct DefaultedField {
  std::string_view key;
  M R::*member;
  M fallback;
};

template <class R, class M>
constexpr RequiredField<R, M> required(std::string_view key, M R::*member) {
  return {key, member};
}
template <class R, class M>
constexpr OptionalField<R, M> optional(std::string_view key, std::optional<M> R::*member) {
  return {key, member};
}
template <class R, class M>
constexpr DefaultedField<R, M> defaulted(std::string_view key, M R::*member, M fallback) {
  return {key, member, fallback};
}

template <class R>
concept Record = requires {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
  R::fields();
};

template <class T>
struct Decoder;

template <>
struct Decoder<std::string> {
  static std::string expecting() { return "a string"; }
  static Decoded<std::string> decode(const json& v, Road) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, expecting()));
    return v.get<std::string>();
  }
};

template <>
struct Decoder<bool> {
  static std::string expecting() { return "a boolean"; }
  static Decoded<bool> decode(const json& v, Road) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, expecting()));
    return v.get<bool>();
  }
};

template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
struct Decoder<I> {
  static std::string expecting() {
    return std::string(std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8);
  }
  static Decoded<I> decode(const json& v, Road) {
    // Only numbers written without fraction or exponent are integers.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected " +
                               expecting());
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      const auto s = v.get<std::int64_t>();
      if (s < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          (s > 0 && static_cast<std::uint64_t>(s) >
                        static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
        return std::unexpected("invalid value: integer `" + std::to_string(s) + "`, expected " +
                               expecting());
      return static_cast<I>(s);
    }
    return std::unexpected(invalid_type(v, expecting()));
  }
};

template <>
struct Decoder<double> {
  static std::string expecting() { return "f64"; }
  static Decoded<double> decode(const json& v, Road) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, expecting()));
    return v.get<double>();
  }
};

template <>
struct Decoder<json> {
  static std::string expecting() { return "any valid JSON value"; }
  static Decoded<json> decode(const json& v, Road) { return v; }
};

template <class T>
struct Decoder<std::optional<T>> {
  static std::string expecting() { return "option"; }
  static Decoded<std::optional<T>> decode(const json& v, Road road) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Decoder<T>::decode(v, road);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static Decoded<std::vector<T>> decode(const json& v, Road road) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, expecting()));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = Decoder<T>::decode(element, road);
      if (!item) return std::unexpected(std::move(item).error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

namespace detail {

template <class F>
struct FieldTraits;
template <class R, class M>
struct FieldTraits<RequiredField<R, M>> {
  using Value = M;
  static constexpr bool kDefaulted = false;
  static constexpr bool kOptional = false;
};
template <class R, class M>
struct FieldTraits<OptionalField<R, M>> {
  using Value = std::optional<M>;
  static constexpr bool kDefaulted = false;
  static constexpr bool kOptional = true;
};
template <class R, class M>
struct FieldTraits<DefaultedField<R, M>> {
  using Value = M;
  static constexpr bool kDefaulted = true;
  static constexpr bool kOptional = false;
};

template <class R, class Field>
std::optional<std::string> decode_field(R& out, const Field& field, const json& v, Road road) {
  using Value = typename FieldTraits<Field>::Value;
  auto decoded = Decoder<Value>::decode(v, road);
  if (!decoded) return std::move(decoded).error();
  out.*(field.member) = std::move(*decoded);
  return std::nullopt;
}

template <class Field>
std::string_view field_key(const Field& f) {
  return f.key;
}

}  // namespace detail

template <Record R>
std::string record_text() {
  return "struct " + std::string(R::kRecordName);
}

template <Record R>
std::string length_text() {
  constexpr std::size_t n = std::tuple_size_v<decltype(R::fields())>;
  return record_text<R>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

template <Record R>
struct Decoder<R> {
  static std::string expecting() { return record_text<R>(); }

  static Decoded<R> decode(const json& v, Road road) {
    if (v.is_object()) return from_object(v, road);
    if (v.is_array()) return from_array(v, road);
    return std::unexpected(invalid_type(v, expecting()));
  }

 private:
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(R::fields())>;

  static Decoded<R> from_object(const json& v, Road road) {
    const auto fields = R::fields();
    R out{};
    std::array<bool, kCount> seen{};
    std::optional<std::string> error;
    if (const auto* repeated = repeated_keys_of(v)) {
      std::apply(
          [&](const auto&... field) {
            (
                [&] {
                  if (error) return;
                  if (std::find(repeated->begin(), repeated->end(), field.key) != repeated->end())
                    error = "duplicate field `" + std::string(field.key) + "`";
                }(),
                ...);
          },
          fields);
      if (error) return std::unexpected(std::move(*error));
    }
    for (auto it = v.begin(); it != v.end() && !error; ++it) {
      const std::string& key = it.key();
      std::size_t index = 0;
      std::apply(
          [&](const auto&... field) {
            (
                [&] {
                  const std::size_t i = index++;
                  if (error || field.key != key) return;
                  seen[i] = true;
                  error = detail::decode_field(out, field, it.value(), road);
                }(),
                ...);
          },
          fields);
    }
    if (error) return std::unexpected(std::move(*error));
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const std::size_t i = index++;
                using Traits = detail::FieldTraits<std::decay_t<decltype(field)>>;
                if (error || seen[i]) return;
                if constexpr (Traits::kDefaulted) {
                  out.*(field.member) = field.fallback;
                } else if constexpr (!Traits::kOptional) {
                  error = "missing field `" + std::string(field.key) + "`";
                }
              }(),
              ...);
        },
        fields);
    if (error) return std::unexpected(std::move(*error));
    return out;
  }

  static Decoded<R> from_array(const json& v, Road road) {
    const auto fields = R::fields();
    R out{};
    std::optional<std::string> error;
    std::size_t position = 0;  // next array element to read
    std::size_t index = 0;     // field index
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const std::size_t i = index++;
                using Traits = detail::FieldTraits<std::decay_t<decltype(field)>>;
                if (error) return;
                if (position >= v.size()) {
                  if constexpr (Traits::kDefaulted) {
                    out.*(field.member) = field.fallback;
                  } else {
                    error = "invalid length " + std::to_string(i) + ", expected " +
                            length_text<R>();
                  }
                  return;
                }
                error = detail::decode_field(out, field, v[position++], road);
              }(),
              ...);
        },
        fields);
    if (error) return std::unexpected(std::move(*error));
    if (position < v.size()) {
      if (road == Road::argument)
        return std::unexpected("invalid length " + std::to_string(v.size()) +
                               ", expected fewer elements in array");
      return std::unexpected("trailing elements in array");
    }
    return out;
  }
};

// Writes a record back as a JSON object with its keys in declaration order (which is
// ascending byte order); an optional field without a value is written as null.
template <class T>
json encode(const T& value);

template <Record R>
json encode_record(const R& record) {
  json out = json::object();
  std::apply([&](const auto&... field) { ((out[std::string(field.key)] = encode(record.*(field.member))), ...); },
             R::fields());
  return out;
}

template <class T>
json encode(const T& value) {
  if constexpr (Record<T>) {
    return encode_record(value);
  } else if constexpr (requires { value.has_value(); *value; } && !std::is_same_v<T, json>) {
    return value.has_value() ? encode(*value) : json(nullptr);
  } else if constexpr (requires { value.begin(); value.end(); } &&
                       !std::is_same_v<T, std::string> && !std::is_same_v<T, json>) {
    json arr = json::array();
    for (const auto& element : value) arr.push_back(encode(element));
    return arr;
  } else {
    return json(value);
  }
}

// One step from a value to a member (by key) or an element (by position).
struct JsonStep {
  std::string key;
  std::size_t index = 0;
  bool in_array = false;
};

// A parsed reply body and, for each object in it that repeated a key, where the object is
// and which keys it repeated.
struct ReplyBody {
  json value;
  std::vector<std::pair<std::vector<JsonStep>, std::vector<std::string>>> repeated;
};

// Reply road: the body must hold exactly one JSON value with only JSON white space around
// it, nesting at most kMaxJsonDepth levels. Returns nothing when it does not.
std::optional<ReplyBody> parse_reply_body(std::string_view body);

// The same rules for a reply handed on as a free JSON value, without the record-keeping.
std::optional<json> parse_free_reply_body(std::string_view body);

// While it lives, decoding on this thread sees the repeated keys of `body` (which must not
// move meanwhile).
class RepeatedKeysScope {
 public:
  explicit RepeatedKeysScope(const ReplyBody& body);
  ~RepeatedKeysScope();
  RepeatedKeysScope(const RepeatedKeysScope&) = delete;
  RepeatedKeysScope& operator=(const RepeatedKeysScope&) = delete;

 private:
  const void* previous_;
  std::vector<std::pair<const json*, const std::vector<std::string>*>> objects_;
  friend const std::vector<std::string>* repeated_keys_of(const json& object);
};

template <class T>
Decoded<T> decode_reply_body(const ReplyBody& body) {
  RepeatedKeysScope scope(body);
  return Decoder<T>::decode(body.value, Road::reply);
}

// A free JSON reply keeps the last value of a repeated key; a typed record refuses a known
// key that repeats and skips unknown members, repeated or not, with their values.
template <class T>
Decoded<T> decode_reply(std::string_view body) {
  if constexpr (std::is_same_v<T, json>) {
    auto parsed = parse_free_reply_body(body);
    if (!parsed) return std::unexpected(std::string("the body is not one JSON document"));
    return std::move(*parsed);
  } else {
    auto parsed = parse_reply_body(body);
    if (!parsed) return std::unexpected(std::string("the body is not one JSON document"));
    return decode_reply_body<T>(*parsed);
  }
}

}  // namespace quorlen::records
