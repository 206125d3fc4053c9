#pragma once
// Compact JSON writing of the administration records: fields in declaration order, no white
// space, optional fields without value as null, floats in shortest round-trip form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::admin {

void write_json_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
// The shortest decimal text that reads back as the same double; integral values keep a
// ".0", very large and very small magnitudes use an exponent ("1e300", "1.5e-7"). A value
// that is not finite has no JSON form and is written as null.
void write_f64(std::string& out, double value);

template <class T>
void write_value(std::string& out, const T& value);

template <records::Record R>
void write_record(std::string& out, const R& record) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (!first) out += ',';
              first = false;
              write_json_string(out, field.key);
              out += ':';
              write_value(out, record.*(field.member));
            }(),
            ...);
      },
      R::fields());
  out += '}';
}

template <class T>
void write_value(std::string& out, const T& value) {
  if constexpr (records::Record<T>) {
    write_record(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_json_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    write_f64(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    write_i64(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    write_u64(out, value);
  } else if constexpr (requires { value.has_value(); }) {
    if (value.has_value()) {
      write_value(out, *value);
    } else {
      out += "null";
    }
  } else {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_value(out, element);
    }
    out += ']';
  }
}

}  // namespace quorlen::admin
