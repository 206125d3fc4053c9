/*
 * Checks the answers to file requests, first by calling answer_request with hand-made heads and
 * last through a real listener and client sockets. A fixture gives each test a cache folder with
 * one 100-byte media file, a second file outside that folder and an empty token store. The tests
 * of answers issue a token, ask for it as the target and compare status, headers and byte range.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "media_stream/stream_answer.hpp"
#include "media_stream/stream_files.hpp"
#include "media_stream/stream_server.hpp"
#include "media_stream/stream_tokens.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorlen::media_stream;

// A missing header comes back as "(none)", so a table can state its absence as an expected value.
std::string header(const StreamAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers)
    if (key == name) return value;
  return "(none)";
}

class StreamTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart, and what an earlier run with the same id left is
  // removed first.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("media-stream-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    cache_ = base_ / "cache" / "io.quorlen.editor";
    media_ = cache_ / "pelta-media";
    fs::create_directories(media_);
    fs::create_directories(base_ / "outside");
    // A to Z over and over, 100 bytes in all, so the last valid index is 99.
    for (int i = 0; i < 100; ++i) bytes_ += static_cast<char>('A' + i % 26);
    write(media_ / "quorlen_media_a.webm", bytes_);
    write(base_ / "outside" / "secret.webm", "secret");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Goes straight to the token store, without the folder check of video_cache_stream_file, so
  // whatever is wrong with a file has to be found by the request.
  std::string issue(const fs::path& file) {
    return tokens_.issue(StreamFile{media_, file, "video/webm"});
  }

  StreamAnswer get(const std::string& target, std::optional<std::string> range = std::nullopt,
                   std::string method = "GET") {
    RequestHead request{method, target, std::move(range), true, false};
    return answer_request(request, tokens_);
  }

  fs::path base_, cache_, media_;
  std::string bytes_;
  StreamTokens tokens_;
};

TEST_F(StreamTest, RangesAndTokensDecideTheAnswer) {
  const std::string token = issue(media_ / "quorlen_media_a.webm");
  struct Case {
    const char* name;
    std::string target;
    std::optional<std::string> range;
    int status;
    std::string content_range;
    std::uint64_t first, length;
  };
  const std::string at = "/" + token;
  // The numbers follow from 100 bytes: "bytes=-10" starts at 100 - 10 = 90, "bytes=50-500" is cut
  // at 99 and so holds 50 bytes, and "bytes=100-" begins one past the end and gets 416. A range
  // that cannot be parsed is ignored instead and yields the whole file with 200.
  const Case cases[] = {
      {"no range", at, std::nullopt, 200, "(none)", 0, 100},
      {"a query after the token", at + "?v=a-100", std::nullopt, 200, "(none)", 0, 100},
      {"open-ended", at, "bytes=10-", 206, "bytes 10-99/100", 10, 90},
      {"closed", at, "bytes=0-0", 206, "bytes 0-0/100", 0, 1},
      {"suffix", at, "bytes=-10", 206, "bytes 90-99/100", 90, 10},
      {"suffix longer than the file", at, "bytes=-500", 206, "bytes 0-99/100", 0, 100},
      {"past the end, clipped", at, "bytes=50-500", 206, "bytes 50-99/100", 50, 50},
      {"only the first of several", at, "bytes=0-1,5-9", 206, "bytes 0-1/100", 0, 2},
      {"malformed range: the whole file", at, "bytes=x-y", 200, "(none)", 0, 100},
      {"out of range", at, "bytes=100-", 416, "bytes */100", 0, 0},
      {"empty suffix", at, "bytes=-0", 416, "bytes */100", 0, 0},
      {"token wrong", "/" + std::string(32, 'a'), std::nullopt, 404, "(none)", 0, 0},
      {"token cut short", at.substr(0, 20), std::nullopt, 404, "(none)", 0, 0},
      {"token in capitals",
       "/" +
           [&] {
             // Lookup compares tokens exactly, so the same digits in capitals are another token.
             std::string upper = token;
             for (char& c : upper) c = static_cast<char>(std::toupper(c));
             return upper;
           }(),
       std::nullopt, 404, "(none)", 0, 0},
      {"a path, not a token", "/" + (media_ / "quorlen_media_a.webm").string(), std::nullopt, 404,
       "(none)", 0, 0},
      {"no leading slash", token, std::nullopt, 404, "(none)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamAnswer answer = get(c.target, c.range);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(header(answer, "Content-Range"), c.content_range);
    // Only these two statuses carry a file; for the others the offsets in the table are not
    // compared.
    if (c.status == 200 || c.status == 206) {
      ASSERT_TRUE(answer.file.has_value());
      EXPECT_EQ(answer.first, c.first);
      EXPECT_EQ(answer.length, c.length);
      EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.length));
      EXPECT_EQ(header(answer, "Content-Type"), "video/webm");
      EXPECT_EQ(header(answer, "Accept-Ranges"), "bytes");
    } else {
      EXPECT_FALSE(answer.file.has_value());
    }
  }
}

TEST_F(StreamTest, HeadOtherMethodsAndUnreadableRequests) {
  const std::string token = issue(media_ / "quorlen_media_a.webm");
  // HEAD answers as GET would, with the 206 and the length of the range: 19 - 10 + 1 = 10.
  const StreamAnswer head = get("/" + token, "bytes=10-19", "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(header(head, "Content-Length"), "10");
  EXPECT_FALSE(head.file.has_value());  // the head alone

  EXPECT_EQ(get("/" + token, std::nullopt, "POST").status, 405);
  EXPECT_EQ(header(get("/" + token, std::nullopt, "DELETE"), "Allow"), "GET, HEAD");

  EXPECT_EQ(answer_request(std::nullopt, tokens_).status, 400);
  // The last field marks a request that brings a body. It is refused and the connection given up,
  // because the listener removes only the head and would take the unread body for the next
  // request.
  RequestHead with_body{"GET", "/" + token, std::nullopt, true, true};
  const StreamAnswer refused = answer_request(with_body, tokens_);
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(refused.keep_alive);
}

TEST_F(StreamTest, TheFolderIsCheckedAgainOnEveryRequest) {
  const fs::path file = media_ / "quorlen_media_a.webm";
  const std::string token = issue(file);
  ASSERT_EQ(get("/" + token).status, 200);

  // Replaced by a link to a file outside the folder after the token was handed out.
  fs::remove(file);
  // The path is unchanged and still lies in the folder by name; only resolving the link shows
  // where it leads, hence 403 and not 404.
  fs::create_symlink(base_ / "outside" / "secret.webm", file);
  EXPECT_EQ(get("/" + token).status, 403);

  fs::remove(file);
  EXPECT_EQ(get("/" + token).status, 404);

  // A token issued for a path outside its folder serves nothing either.
  const std::string outside =
      tokens_.issue(StreamFile{media_, base_ / "outside" / "secret.webm", "video/webm"});
  // Issuing does not look at the folder; the request does.
  EXPECT_EQ(get("/" + outside).status, 403);
}

TEST_F(StreamTest, EachFileHasOneUnguessableToken) {
  write(media_ / "quorlen_media_b.webm", "b");
  const std::string a = issue(media_ / "quorlen_media_a.webm");
  const std::string b = issue(media_ / "quorlen_media_b.webm");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // Asking again for the same path gives the first token back, so replaying a file takes no
  // further room in the store.
  EXPECT_EQ(issue(media_ / "quorlen_media_a.webm"), a);
  EXPECT_NE(random_token(), random_token());
}

TEST_F(StreamTest, OnlyVideoCacheFilesAreHandedOut) {
  const quorlen::app::AppHandle app(std::nullopt, cache_);
  const auto inside = video_cache_stream_file(app, (media_ / "quorlen_media_a.webm").string());
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(inside->content_type, "video/webm");
  // In turn: a file outside, the same file reached by climbing out with "..", a relative path, the
  // folder itself, and a file that does not exist.
  for (const fs::path& path :
       {base_ / "outside" / "secret.webm", media_ / ".." / ".." / ".." / "outside" / "secret.webm",
        fs::path("relative.webm"), media_, media_ / "missing.webm"}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(video_cache_stream_file(app, path.string()).has_value());
  }
  // Without a cache folder nothing can lie inside it, so even the path accepted above is refused.
  const quorlen::app::AppHandle no_cache(std::nullopt, fs::path());
  EXPECT_FALSE(
      video_cache_stream_file(no_cache, (media_ / "quorlen_media_a.webm").string()).has_value());
  const quorlen::app::AppHandle no_documents(std::nullopt, cache_);
  EXPECT_FALSE(canvas_media_stream_file(no_documents, "not a uuid", "x", "video/webm").has_value());
}

// Sends one request on a connected socket and reads one answer whose body has the length
// its head declares.
std::pair<std::string, std::string> round_trip(asio::ip::tcp::socket& socket,
                                               const std::string& request) {
  asio::write(socket, asio::buffer(request));
  std::string buffer;
  // read_until may read past the blank line, so what follows the head is already the start of the
  // body.
  const std::size_t head_end = asio::read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n");
  std::string head = buffer.substr(0, head_end);
  buffer.erase(0, head_end);
  std::size_t length = 0;
  // 16 is the length of "Content-Length: "; without that header the body counts as empty.
  if (const auto at = head.find("Content-Length: "); at != std::string::npos)
    length = std::stoul(head.substr(at + 16));
  // Only the remainder is read; asking for the full length again would block on a connection that
  // stays open.
  if (buffer.size() < length)
    asio::read(socket, asio::dynamic_buffer(buffer),
               asio::transfer_exactly(length - buffer.size()));
  return {head, buffer};
}

TEST_F(StreamTest, ServesOverLoopbackAndClosesConnectionsOnStop) {
  // A file of several pieces, so that a body crosses more than one write.
  std::string large;
  // 3 * 262144 + 17 = 786449 bytes: three full pieces and a last one of 17.
  for (std::size_t i = 0; i < 3 * StreamServer::kPiece + 17; ++i) large += static_cast<char>(i * 7);
  write(media_ / "quorlen_media_large.mp4", large);

  asio::thread_pool pool(2);
  StreamServer server(pool.get_executor());
  const auto address =
      server.address_for(StreamFile{media_, media_ / "quorlen_media_large.mp4", "video/mp4"});
  ASSERT_TRUE(address.has_value()) << address.error();
  ASSERT_TRUE(address->starts_with("http://127.0.0.1:"));
  const std::string rest = address->substr(17);
  const auto port = static_cast<unsigned short>(std::stoi(rest.substr(0, rest.find('/'))));
  const std::string target = rest.substr(rest.find('/'));

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  auto [whole_head, whole] = round_trip(socket, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(whole_head.starts_with("HTTP/1.1 200 OK\r\n")) << whole_head;
  EXPECT_EQ(whole, large);
  // The same connection takes the player's next request: a seek to the middle.
  const std::size_t middle = large.size() / 2;
  // 786449 / 2 = 393224, so 393225 bytes remain, sent in two pieces.
  auto [part_head, part] =
      round_trip(socket, "GET " + target + " HTTP/1.1\r\nRange: bytes=" + std::to_string(middle) +
                             "-\r\n\r\n");
  EXPECT_TRUE(part_head.starts_with("HTTP/1.1 206 Partial Content\r\n")) << part_head;
  EXPECT_NE(part_head.find("Content-Range: bytes " + std::to_string(middle) + "-" +
                           std::to_string(large.size() - 1) + "/" + std::to_string(large.size())),
            std::string::npos);
  EXPECT_EQ(part, large.substr(middle));
  auto [wrong_head, wrong] =
      round_trip(socket, "GET /" + std::string(32, '0') + " HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(wrong_head.starts_with("HTTP/1.1 404 ")) << wrong_head;

  // The head of a request that never ends is refused, not read without end.
  asio::ip::tcp::socket flooding(io);
  flooding.connect({asio::ip::address_v4::loopback(), port});
  // No blank line ends this head, and the filler alone reaches kHeadLimit, so the search for the
  // end gives up with not_found.
  asio::write(flooding, asio::buffer("GET " + target + " HTTP/1.1\r\nX: " +
                                     std::string(StreamServer::kHeadLimit, 'x')));
  std::string refused;
  std::error_code ec;
  // Reads until the connection ends, so the test would hang if the listener kept it open after
  // refusing.
  asio::read(flooding, asio::dynamic_buffer(refused), ec);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused.substr(0, 40);

  // Must come before join(): the accept loop and any open connection are work the pool would wait
  // for.
  server.stop();
  std::string after;
  asio::read(socket, asio::dynamic_buffer(after), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  EXPECT_FALSE(server.address_for(StreamFile{media_, media_ / "quorlen_media_a.webm", "video/webm"})
                   .has_value());
  pool.join();
}

}  // namespace
