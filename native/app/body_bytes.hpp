#pragma once
// The bytes of a raw command body, read by its content type: a body sent as JSON
// (content type application/json) is an array of integers 0 to 255, [0, 255] being two
// bytes; any other body is the bytes themselves.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/invocation.hpp"

namespace quorlen::app {

// The bytes, or nothing when a JSON body is not such an array. `storage` holds the decoded
// bytes of a JSON body; the span points into it or into the request.
std::optional<std::span<const std::uint8_t>> body_bytes(const RawBody& request,
                                                        std::vector<std::uint8_t>& storage);

}  // namespace quorlen::app
