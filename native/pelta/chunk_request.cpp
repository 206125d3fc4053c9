#include "pelta/chunk_request.hpp"

#include <nlohmann/json.hpp>

#include "app/header_values.hpp"
#include "text/unicode.hpp"

namespace quorlen::pelta {
namespace {

Result<std::string_view> printable_header(const app::RawBody& request, std::string_view name) {
  const auto value = request.header(name);
  if (!value) return fail(kMetadataIncomplete);
  if (!app::is_header_text(*value)) return fail(kMetadataInvalid);
  return *value;
}

}  // namespace

Result<std::string> text_header(const app::RawBody& request, std::string_view name) {
  QUORLEN_TRY(value, printable_header(request, name));
  auto decoded = app::decode_base64url_unpadded(value);
  if (!decoded || !text::is_valid_utf8(*decoded)) return fail(kMetadataInvalid);
  return std::move(*decoded);
}

Result<std::uint64_t> decimal_header(const app::RawBody& request, std::string_view name,
                                     std::string_view parse_failure) {
  QUORLEN_TRY(value, printable_header(request, name));
  const auto parsed = app::parse_decimal_u64(value);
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
    if (!element.is_number_unsigned() && !element.is_number_integer())
      return fail(std::string(failure));
    const auto value = element.get<std::int64_t>();
    if (value < 0 || value > 255) return fail(std::string(failure));
    storage.push_back(static_cast<std::uint8_t>(value));
  }
  return std::span<const std::uint8_t>(storage);
}

}  // namespace quorlen::pelta
