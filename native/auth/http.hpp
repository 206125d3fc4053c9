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

// A reply whose status and headers arrived; the body is collected whole.
struct HttpReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
};

}  // namespace quorlen::auth
