#pragma once
// Chunk writes from the page over the loopback listener: each write carries a token the shell
// handed to its own page for one call of one chunk command, and the request's head alone
// decides whether its body is read at all, so the rules are tested without a socket.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlen::media_stream {

// The commands whose body is a chunk of a file: the only ones this road carries.
bool is_chunk_command(std::string_view command);

class WriteTokens {
 public:
  // Tokens waiting to be spent; the oldest goes first. The page asks for one just before
  // each write, so only a handful are ever waiting.
  static constexpr std::size_t kLimit = 256;
  // A token not spent within this time is no longer honoured.
  static constexpr std::chrono::seconds kLifetime{60};
  using Clock = std::chrono::steady_clock;

  // A new token of 128 random bits for one call of `command`.
  std::string issue(std::string command, Clock::time_point now = Clock::now());
  // Whether the token is waiting (a preflight does not spend it).
  bool known(std::string_view token, Clock::time_point now = Clock::now()) const;
  // The token's command, once: a spent or expired token answers nothing.
  std::optional<std::string> spend(std::string_view token, Clock::time_point now = Clock::now());

 private:
  struct Waiting {
    std::string command;
    Clock::time_point issued;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Waiting, std::less<>> waiting_;
  std::deque<std::string> order_;
};

struct WriteHead {
  std::string method;
  std::string target;
  std::optional<std::string> origin;
  std::optional<std::uint64_t> content_length;
  bool bad_length = false;  // a Content-Length that is not one decimal number
  bool chunked = false;     // a Transfer-Encoding: the length is not known before the body
  bool keep_alive = true;
  std::string asked_headers;  // Access-Control-Request-Headers of a preflight
  // The command's own headers ("x-quorlen-…"), names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Reads an HTTP/1.x request head; nothing when it is not one.
std::optional<WriteHead> parse_write_head(std::string_view head);

// What the listener does with one request: answer at once, or read `length` bytes of body
// and run `command` with them and `headers`.
struct WriteDecision {
  int status = 0;  // 0: read the body and run the command
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the answer's JSON text
  bool keep_alive = false;
  // A refused body of a stated, bounded length is read and dropped, so the connection (and
  // the page's reading of the answer) goes on as after any other answer.
  std::uint64_t discard = 0;
  std::string command;
  std::uint64_t length = 0;
};

struct WritePolicy {
  std::string page_origin;  // the only origin whose writes are taken
  std::uint64_t max_body = 64ull << 20;
};

WriteDecision decide_write(const std::optional<WriteHead>& head, WriteTokens& tokens,
                           const WritePolicy& policy);

// The head of the answer to a command's run: 200 with its JSON text.
std::vector<std::pair<std::string, std::string>> write_answer_headers(const WritePolicy& policy,
                                                                      std::size_t length);

// "HTTP/1.1 <status> <reason>" and the header lines, with the final empty line.
std::string write_answer_head(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                              bool keep_alive);

}  // namespace quorlen::media_stream
