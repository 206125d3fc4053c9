#pragma once
// The HTTPS exchange as the senders see it.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorlen::auth {

enum class Method { get, post, put, patch, del };

const char* method_name(Method method);

// One request on an HttpClient. The URL is absolute; headers are sent in this order.
struct HttpRequest {
  Method method = Method::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool has_body = false;
  std::chrono::milliseconds timeout{30'000};
  // The body holds a secret (a proof, a phrase): the client wipes it after the transfer.
  // Header values are always wiped.
  bool wipe_body = false;
  // The most reply body bytes read; 0 reads any size. A longer body stops being read at
  // the limit and the reply is one whose body broke off.
  std::size_t max_body_bytes = 0;
};

// A reply whose status and headers arrived; the body is collected whole. When the body
// broke off after the head (the connection closed or timed out mid-body, or the body grew
// past the request's limit), `body` is empty and `body_broken` is set: a reader that cannot
// do without the body treats it as unreadable.
struct HttpReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool body_broken = false;
};

}  // namespace quorlen::auth
