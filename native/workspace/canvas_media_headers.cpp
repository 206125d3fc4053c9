/*
 * Reads canvas media metadata from request headers, either as checked text or decoded from
 * base64url, and fails with one of two fixed sentences.
 */
#include "workspace/canvas_media_headers.hpp"

#include "app/header_values.hpp"
#include "text/unicode.hpp"

namespace quorlen::workspace {
namespace {

constexpr std::string_view kIncomplete = "The canvas media metadata is incomplete.";
constexpr std::string_view kInvalid = "The canvas media metadata is invalid.";

}  // namespace

Result<std::string_view> canvas_media_metadata_from_headers(const app::RawBody& request,
                                                            std::string_view name) {
  const auto value = request.header(name);
  if (!value) return fail(std::string(kIncomplete));
  if (!app::is_header_text(*value)) return fail(std::string(kInvalid));
  return *value;
}

// Adds two conditions to the plain lookup: the text must decode, and the decoded bytes must be
// UTF-8. Breaking either gives the same sentence as forbidden characters.
Result<std::string> canvas_media_base64_header(const app::RawBody& request, std::string_view name) {
  QUORLEN_TRY(value, canvas_media_metadata_from_headers(request, name));
  auto decoded = app::decode_base64url_unpadded(value);
  if (!decoded || !text::is_valid_utf8(*decoded)) return fail(std::string(kInvalid));
  return std::move(*decoded);
}

}  // namespace quorlen::workspace
