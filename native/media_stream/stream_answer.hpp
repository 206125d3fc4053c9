#pragma once
// What the loopback media listener answers to one request: read from the request's head
// alone, so the rules are tested without a socket.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets/media_scope.hpp"
#include "media_stream/stream_tokens.hpp"

namespace quorlen::media_stream {

struct RequestHead {
  std::string method;
  std::string target;
  std::optional<std::string> range;
  bool keep_alive = true;
  // A request that says it carries a body: this listener reads none, so it cannot tell
  // where the next request would start.
  bool has_body = false;
};

// Reads an HTTP/1.x request line and its header lines (the head without its final empty
// line is enough); nothing when it is not one.
std::optional<RequestHead> parse_request_head(std::string_view head);

struct StreamAnswer {
  int status = 500;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;  // the body of an answer that is not the file
  std::optional<app::assets::MediaFile> file;
  std::uint64_t first = 0;  // the file's bytes to send, when `file` is set
  std::uint64_t length = 0;
  bool keep_alive = false;
};

// The answer to a request, a file opened when it is to be sent. The folder check runs
// again on every request: a file replaced by a link since its token was issued is refused.
StreamAnswer answer_request(const std::optional<RequestHead>& request, const StreamTokens& tokens);

// "HTTP/1.1 <status> <reason>" and the header lines, with the final empty line.
std::string answer_head(const StreamAnswer& answer);

}  // namespace quorlen::media_stream
