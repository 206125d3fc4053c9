/*
 * Turns the headers and body of a chunk request into checked values or an error sentence. Both
 * header readers pass through printable_header first, so a missing header is told apart from a
 * malformed one before any decoding.
 */
#include "pelta/chunk_request.hpp"

#include "app/body_bytes.hpp"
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
  // Base64url can carry any bytes, so the decoded text is checked for UTF-8 separately; both
  // failures give the same sentence.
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

// The result is a view, not a copy: the caller must keep both the request and storage alive and
// unchanged while using it.
Result<std::span<const std::uint8_t>> chunk_bytes(const app::RawBody& request,
                                                  std::vector<std::uint8_t>& storage,
                                                  std::string_view failure) {
  const auto bytes = app::body_bytes(request, storage);
  if (!bytes) return fail(std::string(failure));
  return *bytes;
}

}  // namespace quorlen::pelta
