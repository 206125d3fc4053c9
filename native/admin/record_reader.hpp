/*
 * Chooses the decoder at compile time from the C++ type. read_document starts a cursor, and the
 * Reader specialisations call one another through records, vectors and optionals down to the
 * scalars, all advancing that one cursor. A record's fields() tuple drives both its object and its
 * array form, so its order matters to the array form. The first failure is passed up through every
 * level, and no partly filled value reaches the caller.
 */
#pragma once
// Strict typed reading of the administration replies, straight from the reply's bytes.
// A record comes as an object (keys in any order, unknown keys read past, a repeated key
// refused, optional fields absent or null) or as an array of its fields in declaration
// order. Integers take no fraction or exponent; null is accepted only by optional fields.
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "admin/json_cursor.hpp"
#include "records/decode.hpp"

namespace quorlen::admin {

// Left undefined, so a field of a type with no specialisation below fails to compile.
template <class T>
struct Reader;

template <>
struct Reader<std::string> {
  static Result<std::string> read(JsonCursor& c) { return c.read_string(); }
};

template <>
struct Reader<bool> {
  static Result<bool> read(JsonCursor& c) { return c.read_bool(); }
};

template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
struct Reader<I> {
  static Result<I> read(JsonCursor& c) {
    const std::string expected = std::string(std::is_signed_v<I> ? "i" : "u") + "64";
    QUORLEN_TRY(token, c.read_number());
    if (!token.integral)
      return fail(c.error("invalid type: floating point `" + std::string(token.text) +
                          "`, expected " + expected));
    // Refuses any minus sign for an unsigned type, "-0" included; a signed type reads that as 0.
    if (token.negative && !std::is_signed_v<I>)
      return fail(c.error("invalid value: integer `" + std::string(token.text) + "`, expected " +
                          expected));
    I value{};
    const auto* first = token.text.data();
    const auto* last = first + token.text.size();
    // from_chars reports a value outside I's range instead of wrapping: 9223372036854775808 is one
    // too many for a signed 64-bit field and is refused below.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last)
      return fail(c.error("invalid value: integer `" + std::string(token.text) + "`, expected " +
                          expected));
    return value;
  }
};

template <>
struct Reader<double> {
  static Result<double> read(JsonCursor& c) {
    QUORLEN_TRY(token, c.read_number());
    // strtod gives the nearest double; it flags underflow too, which still reads as the
    // nearest (possibly zero) value, while an overflow to infinity is no number at all.
    const std::string text(token.text);
    // Cleared so that an ERANGE seen below can only come from this call.
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    // "1e400" becomes infinity and is refused, while "1e-400" passes as zero.
    if (errno == ERANGE && std::isinf(value)) return fail(c.error("number out of range"));
    return value;
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(JsonCursor& c) {
    // No other JSON value starts with n, so one byte decides; a misspelt word then fails in
    // read_null.
    if (c.peek() == 'n') {
      if (auto none = c.read_null(); !none) return fail(none.error());
      return std::optional<T>{};
    }
    QUORLEN_TRY(value, Reader<T>::read(c));
    return std::optional<T>(std::move(value));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(JsonCursor& c) {
    if (c.peek() != '[')
      return fail(c.error("invalid type: " + c.describe_next() + ", expected a sequence"));
    // value() cannot fail here, as peek has just seen the same byte. The other expect calls
    // followed by value() rely on the same rule.
    c.expect('[').value();
    std::vector<T> out;
    if (c.peek() == ']') {
      c.expect(']').value();
      return out;
    }
    while (true) {
      QUORLEN_TRY(element, Reader<T>::read(c));
      out.push_back(std::move(element));
      const char next = c.peek();
      if (next == ']') {
        c.expect(']').value();
        return out;
      }
      if (next != ',') return fail(c.error("expected `,` or `]`"));
      c.expect(',').value();
    }
  }
};

template <records::Record R>
struct Reader<R> {
  static Result<R> read(JsonCursor& c) {
    const char first = c.peek();
    if (first == '{') return from_object(c);
    if (first == '[') return from_array(c);
    return fail(c.error("invalid type: " + c.describe_next() + ", expected " +
                        records::record_text<R>()));
  }

 private:
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(R::fields())>;

  // The value is read in full before it is moved into the member, so a failed read leaves that
  // member as it was.
  template <class Field>
  static Result<void> read_field(JsonCursor& c, R& out, const Field& field) {
    using Value = typename records::detail::FieldTraits<Field>::Value;
    auto value = Reader<Value>::read(c);
    if (!value) return fail(std::move(value).error());
    out.*(field.member) = std::move(*value);
    return {};
  }

  static Result<R> from_object(JsonCursor& c) {
    c.expect('{').value();
    R out{};
    // One flag per field in declaration order, used both to refuse repeats and to find missing
    // fields afterwards.
    std::array<bool, kCount> seen{};
    const auto fields = R::fields();
    if (c.peek() != '}') {
      while (true) {
        QUORLEN_TRY(key, c.read_string());
        if (auto colon = c.expect(':'); !colon) return fail(colon.error());
        // Stays empty when no field has this key, which is how an unknown key is told from a
        // failed read.
        std::optional<Result<void>> outcome;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... field) {
              (
                  [&] {
                    // Counted before the early return so that i keeps matching the declaration
                    // order. The return leaves only this field's lambda; the fold still visits the
                    // rest, and the outcome test makes them do nothing.
                    const std::size_t i = index++;
                    if (outcome || field.key != key) return;
                    if (seen[i]) {
                      outcome = fail(c.error("duplicate field `" + key + "`"));
                      return;
                    }
                    // Set whatever the value is, so an explicit null followed by the same key
                    // again is still a repeat.
                    seen[i] = true;
                    outcome = read_field(c, out, field);
                  }(),
                  ...);
            },
            fields);
        // The unknown value has to be consumed to bring the cursor to the comma or brace checked
        // next.
        if (!outcome) outcome = c.skip_value();
        if (!*outcome) return fail(outcome->error());
        const char next = c.peek();
        if (next == '}') break;
        if (next != ',') return fail(c.error("expected `,` or `}`"));
        c.expect(',').value();
      }
    }
    c.expect('}').value();
    std::optional<std::string> missing;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const std::size_t i = index++;
                using Traits = records::detail::FieldTraits<std::decay_t<decltype(field)>>;
                // Only the first missing field in declaration order is named. Absent optional
                // fields keep the value that R out{} gave them.
                if (!missing && !seen[i] && !Traits::kOptional)
                  missing = "missing field `" + std::string(field.key) + "`";
              }(),
              ...);
        },
        fields);
    if (missing) return fail(c.error(*missing));
    return out;
  }

  // Every position must be filled, with null for an empty optional. Two elements for a three-field
  // record stop at i = 2 with "invalid length 2".
  static Result<R> from_array(JsonCursor& c) {
    c.expect('[').value();
    R out{};
    std::optional<std::string> failure;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const std::size_t i = index++;
                // A fold cannot be broken off, so later fields check this and leave the cursor
                // where the first failure put it.
                if (failure) return;
                if (c.peek() == ']') {
                  failure = c.error("invalid length " + std::to_string(i) + ", expected " +
                                    records::length_text<R>());
                  return;
                }
                if (i > 0) {
                  if (auto comma = c.expect(','); !comma) {
                    failure = comma.error();
                    return;
                  }
                }
                if (auto read = read_field(c, out, field); !read) failure = read.error();
              }(),
              ...);
        },
        R::fields());
    if (failure) return fail(std::move(*failure));
    // An element beyond the last field shows up here as a comma.
    if (c.peek() != ']') return fail(c.error("trailing characters"));
    c.expect(']').value();
    return out;
  }
};

// The whole body is one value of T with only JSON white space around it.
template <class T>
Result<T> read_document(std::string_view body) {
  JsonCursor cursor(body);
  QUORLEN_TRY(value, Reader<T>::read(cursor));
  // Without this, a complete value followed by other text would be accepted.
  if (!cursor.at_end()) return fail(cursor.error("trailing characters"));
  return value;
}

}  // namespace quorlen::admin
