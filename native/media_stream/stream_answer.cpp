/*
 * Turns the head of one HTTP request into a status, headers and either a short text or an opened
 * file with the span of bytes to send. parse_request_head reads the head, answer_request decides
 * on its result, and answer_head writes the decision out as header text. An unreadable head
 * travels on as an empty optional and becomes a 400, so the caller needs no separate error path.
 * No state is kept between requests; tokens are looked up and the file is resolved anew for each
 * one.
 */
#include "media_stream/stream_answer.hpp"

#include <algorithm>
#include <cctype>

#include "app/assets/byte_ranges.hpp"

namespace quorlen::media_stream {

namespace assets = app::assets;

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Lines are split at '\n' alone, so the '\r' of a CRLF ending is still there and is removed
  // here.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The parameters are unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7f can be.
bool same_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Matches whole list items, ignoring case and blanks: "Upgrade, Close" contains "close", but
// "closed" does not. On the last item comma is npos, and substr then takes all that remains.
bool contains_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (same_ascii(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool is_token(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A status added elsewhere needs its own case, or it goes out with the phrase for 500.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

StreamAnswer refusal(int status, std::string text, bool keep_alive) {
  StreamAnswer answer;
  answer.status = status;
  answer.text = std::move(text);
  answer.keep_alive = keep_alive;
  // The length is taken from answer.text, since text has already been moved from.
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                    {"Content-Length", std::to_string(answer.text.size())}};
  if (status == 405) answer.headers.emplace_back("Allow", "GET, HEAD");
  return answer;
}

}  // namespace

std::optional<RequestHead> parse_request_head(std::string_view head) {
  RequestHead request;
  const std::size_t line_end = head.find('\n');
  const std::string_view line = trim(head.substr(0, line_end));
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // Two separate spaces are required. The target is what lies between the first and the last, so
  // further spaces inside stay part of it.
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  const std::string_view version = line.substr(last_space + 1);
  if (request.method.empty() || request.target.empty() || !version.starts_with("HTTP/1."))
    return std::nullopt;
  // Sets the default for the version: connections persist unless the client speaks HTTP/1.0. A
  // Connection header below can change it.
  request.keep_alive = version != "HTTP/1.0";

  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view header = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (header.empty()) break;
    const std::size_t colon = header.find(':');
    // A line without a name before a colon makes the whole head unreadable instead of being
    // skipped.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = trim(header.substr(colon + 1));
    if (same_ascii(name, "Range")) {
      request.range = std::string(value);
    } else if (same_ascii(name, "Connection")) {
      if (contains_token(value, "close")) request.keep_alive = false;
      if (contains_token(value, "keep-alive")) request.keep_alive = true;
    } else if (same_ascii(name, "Content-Length")) {
      // Any value other than exactly "0", even an empty or malformed one, counts as a body, and no
      // later header clears the flag.
      if (value != "0") request.has_body = true;
    } else if (same_ascii(name, "Transfer-Encoding")) {
      request.has_body = true;
    }
  }
  return request;
}

StreamAnswer answer_request(const std::optional<RequestHead>& request, const StreamTokens& tokens) {
  // Must come first, as the lines below dereference request. The connection is closed because the
  // start of a next request is not known.
  if (!request || request->has_body) return refusal(400, "The request could not be read.", false);
  const bool keep_alive = request->keep_alive;
  const bool head_only = request->method == "HEAD";
  if (request->method != "GET" && !head_only)
    return refusal(405, "Only GET and HEAD are answered.", keep_alive);

  // "/<token>", with any query after it (the page adds one to tell versions apart).
  std::string_view target = request->target;
  target = target.substr(0, target.find('?'));
  // The slash is tested before substr(1), which would throw on the empty text that a target such
  // as "?v=2" leaves.
  if (!target.starts_with('/') || !is_token(target.substr(1)))
    return refusal(404, "The media address is not known.", keep_alive);
  const auto file = tokens.find(target.substr(1));
  if (!file) return refusal(404, "The media address is not known.", keep_alive);

  const assets::MediaScope scope(file->folder);
  auto resolved = scope.resolve_file(file->file);
  // Only a file that was not found gives 404; every other refusal gives 403.
  if (!resolved)
    return refusal(resolved.error().kind == assets::MediaRefusal::kNotFound ? 404 : 403,
                   resolved.error().sentence, keep_alive);
  auto opened = assets::MediaFile::open(*resolved);
  if (!opened)
    return refusal(opened.error().kind == assets::MediaRefusal::kNotFound ? 404 : 403,
                   opened.error().sentence, keep_alive);

  const std::uint64_t size = opened->size();
  const auto range = assets::parse_range(
      request->range ? std::optional<std::string_view>(*request->range) : std::nullopt, size, 0);
  if (std::holds_alternative<assets::Unsatisfiable>(range)) {
    StreamAnswer outside = refusal(416, "The range lies outside the file.", keep_alive);
    // Tells the client the real size, so it can ask again with a range that fits.
    outside.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    outside.headers.emplace_back("Accept-Ranges", "bytes");
    return outside;
  }
  StreamAnswer answer;
  answer.keep_alive = keep_alive;
  answer.headers = {{"Content-Type", file->content_type},
                    {"Accept-Ranges", "bytes"},
                    {"Cache-Control", "no-store"}};
  // For "bytes=0-99" of a 1000-byte file this gives 206 with first 0 and length 100. Without a
  // usable part the whole file goes out as 200.
  if (const auto* part = std::get_if<assets::ByteRange>(&range)) {
    answer.status = 206;
    answer.first = part->first;
    answer.length = part->length();
    answer.headers.emplace_back("Content-Range", assets::content_range(*part, size));
  } else {
    answer.status = 200;
    answer.first = 0;
    answer.length = size;
  }
  answer.headers.emplace_back("Content-Length", std::to_string(answer.length));
  // HEAD gets the same status and headers as GET, Content-Length included, but no file to send.
  if (!head_only) answer.file.emplace(std::move(*opened));
  return answer;
}

std::string answer_head(const StreamAnswer& answer) {
  std::string head =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  // The Connection line comes from the flag alone, so the headers list must not hold one as well.
  head += answer.keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace quorlen::media_stream
