#pragma once
// HTTPS client driven by libcurl's multi interface, so a waiting request holds no thread.
#include <asio.hpp>

#include "app/result.hpp"
#include "auth/http.hpp"

namespace quorlen::auth {

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends once and collects the whole reply. The error side is the transport failure
  // (it is never shown to the user; callers map it to their own sentence).
  virtual asio::awaitable<Result<HttpReply>> send(HttpRequest request) = 0;
};

}  // namespace quorlen::auth
