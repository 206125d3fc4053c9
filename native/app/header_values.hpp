#pragma once
// Values of the "x-quorlen-" request headers that the chunk commands carry beside their
// raw body: texts in unpadded base64url, offsets and totals in decimal.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorlen::app {

// Unpadded base64url of the bytes (the form the page writes these headers in).
std::string encode_base64url_unpadded(std::span<const std::uint8_t> bytes);
std::string encode_base64url_unpadded(std::string_view text);

// Unpadded base64url; the spare low bits of the last character must be zero so that every
// byte sequence has exactly one spelling. Nothing for any other text, padding included.
std::optional<std::string> decode_base64url_unpadded(std::string_view text);

// A decimal that fits an unsigned 64-bit integer, with one optional leading "+".
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// Tab or printable ASCII only: what a header value may hold.
bool is_header_text(std::string_view value);

}  // namespace quorlen::app
