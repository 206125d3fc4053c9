#pragma once
// HTTPS client on libcurl's multi interface (placeholder until the session work lands).
namespace quorlen::auth {
class HttpClient {};
}  // namespace quorlen::auth
