#pragma once
// Reading a chunk request of the two Pelta chunk commands: base64url text headers,
// decimal offset and total, and the body as raw bytes or a JSON array of byte values.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.hpp"
#include "app/result.hpp"

namespace quorlen::pelta {

inline constexpr const char* kMetadataIncomplete = "The local chat file metadata is incomplete.";
inline constexpr const char* kMetadataInvalid = "The local chat file metadata is invalid.";

// A header whose value is base64url of UTF-8 text.
Result<std::string> text_header(const app::RawBody& request, std::string_view name);
// A decimal header; `parse_failure` is the command's own sentence for a bad number.
Result<std::uint64_t> decimal_header(const app::RawBody& request, std::string_view name,
                                     std::string_view parse_failure);

// The chunk's bytes. A body sent as JSON (content type application/json) must be an
// array of integers 0 to 255; anything else is taken as the bytes themselves.
Result<std::span<const std::uint8_t>> chunk_bytes(const app::RawBody& request,
                                                  std::vector<std::uint8_t>& storage,
                                                  std::string_view failure);

}  // namespace quorlen::pelta
