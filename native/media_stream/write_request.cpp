/*
 * Decides what becomes of one HTTP request for a chunk write, without touching a socket. A token
 * from issue() comes back as the request's target; parse_write_head() turns the head's text into a
 * WriteHead, and decide_write() weighs that against the waiting tokens and the policy. The result
 * is either a finished answer or status 0, which tells the caller to read the body and run the
 * command. The caller then builds its answer with write_answer_headers() and write_answer_head().
 * Only WriteTokens keeps state between calls, under its own mutex.
 */
#include "media_stream/write_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "media_stream/stream_tokens.hpp"

namespace quorlen::media_stream {

namespace {

// The array's size must equal the number of names: a spare slot would be an empty name, and
// is_chunk_command("") would then be true.
constexpr std::array<std::string_view, 3> kChunkCommands = {
    "canvas_write_media_chunk", "pelta_write_chat_file_chunk", "pelta_write_playback_file_chunk"};

// The carriage return is stripped at the back only, since callers split lines at '\n' and leave
// the '\r' of "\r\n" at the end.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Looks for `token` in a comma-separated list, ignoring case and blanks: " Upgrade, Close" holds
// "close". Only the list's pieces are lowered, so `token` must be given in lower case.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (lower(trim(list.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Digits only: a sign, a blank or an empty text gives nothing. Nineteen digits reach at most
// 9999999999999999999, below the 64-bit limit of 18446744073709551615, so the sum cannot wrap; a
// longer text is refused even if it is padded with zeros.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    // A status without a case keeps its number but gets this phrase, so a new status needs a case
    // above.
    default:
      return "Internal Server Error";
  }
}

// The page reads every answer, refusals too, so each carries the page's origin.
std::vector<std::pair<std::string, std::string>> cors(const WritePolicy& policy) {
  // Vary tells caches that the answer depends on the request's Origin.
  return {{"Access-Control-Allow-Origin", policy.page_origin}, {"Vary", "Origin"}};
}

// A refusal in the form of every answer on this road, {"error": sentence}. Unless its body
// is to be dropped, the body's end is unknown and the connection ends with it.
WriteDecision refusal(const WritePolicy& policy, int status, const std::string& sentence) {
  WriteDecision decision;
  decision.status = status;
  decision.body = nlohmann::json{{"error", sentence}}.dump();
  decision.headers = cors(policy);
  decision.headers.emplace_back("Content-Type", "application/json");
  // Counted from the dumped text, in bytes, so the body must be final before this line.
  decision.headers.emplace_back("Content-Length", std::to_string(decision.body.size()));
  if (status == 405) decision.headers.emplace_back("Allow", "PUT, POST, OPTIONS");
  decision.keep_alive = false;
  return decision;
}

}  // namespace

bool is_chunk_command(std::string_view command) {
  return std::ranges::find(kChunkCommands, command) != kChunkCommands.end();
}

// Makes room before adding, so at most kLimit tokens wait: with 256 waiting, the oldest is dropped
// and its address stops working. waiting_ and order_ must hold the same tokens, so each change to
// one is matched in the other under the lock.
std::string WriteTokens::issue(std::string command, Clock::time_point now) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  while (order_.size() >= kLimit) {
    waiting_.erase(order_.front());
    order_.pop_front();
  }
  waiting_.emplace(token, Waiting{std::move(command), now});
  order_.push_back(token);
  return token;
}

bool WriteTokens::known(std::string_view token, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(token);
  // A token exactly 60 seconds old still counts, as it does in spend(). An expired one is left in
  // place until it is spent or pushed out by newer ones.
  return found != waiting_.end() && now - found->second.issued <= kLifetime;
}

std::optional<std::string> WriteTokens::spend(std::string_view token, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(token);
  if (found == waiting_.end()) return std::nullopt;
  // Taken out before its age is checked, so an expired token is removed too. Finding and erasing
  // under one lock means two requests with the same token cannot both get the command.
  Waiting waiting = std::move(found->second);
  waiting_.erase(found);
  std::erase(order_, std::string(token));
  if (now - waiting.issued > kLifetime) return std::nullopt;
  return std::move(waiting.command);
}

std::optional<WriteHead> parse_write_head(std::string_view text) {
  WriteHead head;
  const std::size_t line_end = text.find('\n');
  const std::string_view line = trim(text.substr(0, line_end));
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // Needs two separate spaces, for method, target and version. With more than two, everything
  // between the first and the last is the target: "PUT /a b HTTP/1.1" gives "/a b".
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  head.method = std::string(line.substr(0, first_space));
  head.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  const std::string_view version = line.substr(last_space + 1);
  if (head.method.empty() || head.target.empty() || !version.starts_with("HTTP/1."))
    return std::nullopt;
  // HTTP/1.0 closes by default and later 1.x versions stay open; a Connection header further down
  // can change either.
  head.keep_alive = version != "HTTP/1.0";

  std::string_view rest = line_end == std::string_view::npos ? "" : text.substr(line_end + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view header = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    // The empty line ends the head; text after it is not looked at.
    if (header.empty()) break;
    const std::size_t colon = header.find(':');
    // One line without a name and colon refuses the whole head, not just that line.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string name = lower(trim(header.substr(0, colon)));
    const std::string_view value = trim(header.substr(colon + 1));
    if (name == "content-length") {
      const auto length = decimal(value);
      // Two lengths that differ leave the body's end unknown.
      if (!length || (head.content_length && *head.content_length != *length)) head.bad_length = true;
      // bad_length is not cleared again: after "abc" and then "5" the length reads 5, but the head
      // still counts as bad. The same length stated twice is accepted.
      head.content_length = length;
    } else if (name == "transfer-encoding") {
      head.chunked = true;
    } else if (name == "origin") {
      head.origin = std::string(value);
    } else if (name == "connection") {
      if (has_token(value, "close")) head.keep_alive = false;
      if (has_token(value, "keep-alive")) head.keep_alive = true;
    } else if (name == "access-control-request-headers") {
      head.asked_headers = std::string(value);
    } else if (name.starts_with("x-quorlen-") && name != "x-quorlen-body-length") {
      head.headers.emplace_back(name, std::string(value));
    }
  }
  return head;
}

WriteDecision decide_write(const std::optional<WriteHead>& head, WriteTokens& tokens,
                           const WritePolicy& policy) {
  // An empty head stands both for text that did not parse and for a head over the listener's
  // limit.
  if (!head) return refusal(policy, 400, "The request could not be read.");
  // "/<token>"; the page adds nothing after it.
  const std::string_view token = std::string_view(head->target).substr(head->target.starts_with('/') ? 1 : 0);

  if (head->method == "OPTIONS") {
    // The preflight of a write with "x-quorlen-" headers; it spends nothing.
    if (!tokens.known(token)) return refusal(policy, 404, "The write address is not known.");
    WriteDecision decision;
    decision.status = 204;
    // The body of a preflight is not read, so one that states a length above zero or is chunked
    // ends the connection; its bytes would otherwise be taken for the next request's head.
    decision.keep_alive = head->keep_alive && !head->content_length.value_or(0) && !head->chunked;
    decision.headers = cors(policy);
    decision.headers.emplace_back("Access-Control-Allow-Methods", "PUT, POST");
    decision.headers.emplace_back("Access-Control-Allow-Headers", head->asked_headers);
    decision.headers.emplace_back("Access-Control-Max-Age", "600");
    decision.headers.emplace_back("Content-Length", "0");
    return decision;
  }
  if (head->method != "PUT" && head->method != "POST")
    return refusal(policy, 405, "Only PUT and POST are answered.");
  // Spent whatever follows: a token is good for one attempt.
  const auto command = tokens.spend(token);
  // Must come before the lines below, which use content_length without checking it again. The
  // connection closes here, as there is no telling where the next request would begin.
  if (head->chunked || head->bad_length || !head->content_length)
    return refusal(policy, 411, "The request body has no stated length.");
  // Bounds both the buffer for an accepted body and the bytes read to drop a refused one. A body
  // of exactly max_body passes; a larger one is not drained, so the connection closes.
  if (*head->content_length > policy.max_body)
    return refusal(policy, 413, "The request body is too large.");
  // Replaces the refusal's closing of the connection with the client's own wish, which works only
  // because the caller first reads `discard` bytes off the socket.
  const auto dropped = [&](WriteDecision decision) {
    decision.discard = *head->content_length;
    decision.keep_alive = head->keep_alive;
    return decision;
  };
  // Checked before the origin, since the 403 sentence below needs the command's name. A request
  // without an Origin header fails the origin check too.
  if (!command) return dropped(refusal(policy, 404, "The write address is not known."));
  // Only the shell's own page may write, as on the channel's other roads.
  if (head->origin != policy.page_origin)
    return dropped(refusal(policy, 403, "Command " + *command + " not allowed by ACL"));

  // Status stays 0, the sign to read `length` bytes and run the command. The command's own headers
  // are not copied here; the caller takes them from the head.
  WriteDecision decision;
  decision.command = *command;
  decision.length = *head->content_length;
  decision.keep_alive = head->keep_alive;
  return decision;
}

std::vector<std::pair<std::string, std::string>> write_answer_headers(const WritePolicy& policy,
                                                                      std::size_t length) {
  // `length` must be the byte count of the body that is sent: on a kept connection the page finds
  // the end of the answer by it.
  auto headers = cors(policy);
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Content-Length", std::to_string(length));
  headers.emplace_back("Cache-Control", "no-store");
  return headers;
}

std::string write_answer_head(int status,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // The Connection line is added here, so `headers` should not hold one. The caller must close the
  // socket itself when keep_alive is false.
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace quorlen::media_stream
