#include "workspace/canvas_media_headers.hpp"

#include "text/unicode.hpp"

namespace quorlen::workspace {
namespace {

constexpr std::string_view kIncomplete = "The canvas media metadata is incomplete.";
constexpr std::string_view kInvalid = "The canvas media metadata is invalid.";

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

Result<std::string_view> canvas_media_metadata_from_headers(const app::RawBody& request,
                                                            std::string_view name) {
  const auto value = request.header(name);
  if (!value) return fail(std::string(kIncomplete));
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return fail(std::string(kInvalid));
  }
  return *value;
}

Result<std::string> canvas_media_base64_header(const app::RawBody& request, std::string_view name) {
  QUORLEN_TRY(value, canvas_media_metadata_from_headers(request, name));
  auto decoded = decode_base64url_unpadded(value);
  if (!decoded || !text::is_valid_utf8(*decoded)) return fail(std::string(kInvalid));
  return std::move(*decoded);
}

std::optional<std::string> decode_base64url_unpadded(std::string_view text) {
  // A single character left over encodes no whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = base64url_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // The bits of the last character beyond the encoded bytes must be zero, so every byte
  // sequence has exactly one spelling.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace quorlen::workspace
