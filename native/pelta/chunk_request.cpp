#include "pelta/chunk_request.hpp"

#include <nlohmann/json.hpp>

#include "text/unicode.hpp"

namespace quorlen::pelta {
namespace {

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool is_header_text(std::string_view value) {
  for (const char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

Result<std::string_view> printable_header(const app::RawBody& request, std::string_view name) {
  const auto value = request.header(name);
  if (!value) return fail(kMetadataIncomplete);
  if (!is_header_text(*value)) return fail(kMetadataInvalid);
  return *value;
}

}  // namespace

std::optional<std::string> decode_base64url_unpadded(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // The spare low bits of the last character must be zero.
  if (count > 0 && (bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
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

Result<std::string> text_header(const app::RawBody& request, std::string_view name) {
  QUORLEN_TRY(value, printable_header(request, name));
  auto decoded = decode_base64url_unpadded(value);
  if (!decoded || !text::is_valid_utf8(*decoded)) return fail(kMetadataInvalid);
  return std::move(*decoded);
}

Result<std::uint64_t> decimal_header(const app::RawBody& request, std::string_view name,
                                     std::string_view parse_failure) {
  QUORLEN_TRY(value, printable_header(request, name));
  const auto parsed = parse_decimal_u64(value);
  if (!parsed) return fail(std::string(parse_failure));
  return *parsed;
}

Result<std::span<const std::uint8_t>> chunk_bytes(const app::RawBody& request,
                                                  std::vector<std::uint8_t>& storage,
                                                  std::string_view failure) {
  const auto type = request.header("content-type");
  if (!type || !type->starts_with("application/json")) return std::span(request.bytes);
  const auto parsed = nlohmann::json::parse(request.bytes.begin(), request.bytes.end(), nullptr,
                                            /*allow_exceptions=*/false);
  if (!parsed.is_array()) return fail(std::string(failure));
  storage.clear();
  storage.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_number_unsigned() && !element.is_number_integer()) return fail(std::string(failure));
    const auto value = element.get<std::int64_t>();
    if (value < 0 || value > 255) return fail(std::string(failure));
    storage.push_back(static_cast<std::uint8_t>(value));
  }
  return std::span<const std::uint8_t>(storage);
}

}  // namespace quorlen::pelta
