#pragma once
// Where a storage-move upload may go: a plain http or https origin of a node, followed by
// a path under "/v1/storage/move/".
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::dovrin {

inline constexpr const char* kRouteInvalid = "The Dovrin route is invalid.";
inline constexpr std::string_view kStorageMovePrefix = "/v1/storage/move/";

// The URL to send to, built from the parsed origin (scheme, host, port and the origin's own
// path, which stays in front; no credentials, query or fragment) and the checked path, or
// kRouteInvalid.
Result<std::string> validate_storage_move_route(std::string_view origin, std::string_view path);

// The origin as the URL standard serializes it ("https://host:port/prefix" without a
// default port, without a path of "/" alone), or nothing when it is not an http(s) origin
// free of credentials, query and fragment.
std::optional<std::string> parse_bare_origin(std::string_view origin);

}  // namespace quorlen::dovrin
