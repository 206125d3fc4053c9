// Chunk writes over the loopback listener: which requests are taken, and that a taken one
// runs the real command with the answers the ipc: road gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/answer.hpp"
#include "app/dispatcher.hpp"
#include "app/header_values.hpp"
#include "auth/auth_client.hpp"
#include "media_stream/write_request.hpp"
#include "media_stream/write_server.hpp"
#include "pelta/commands.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorlen;
using namespace quorlen::media_stream;
using nlohmann::json;

// The only origin the policies below accept, and the one send() uses unless a test names another.
constexpr const char* kOrigin = "quorlen://localhost";

std::string header(const WriteDecision& decision, std::string_view name) {
  for (const auto& [key, value] : decision.headers)
    if (key == name) return value;
  return "(none)";
}

// The third argument turns parse exceptions off: a body that is not JSON becomes a discarded
// value, fails is_object() and comes back as it is, which shows it in the failure message.
std::string sentence(const WriteDecision& decision) {
  const json answer = json::parse(decision.body, nullptr, false);
  return answer.is_object() && answer.contains("error") ? answer["error"].get<std::string>() : decision.body;
}

TEST(WriteRequest, OnlyAWaitingTokenFromThePageWithAStatedLengthIsTaken) {
  WriteTokens tokens;
  // A limit of 1000 puts the "too large" case, with 1001, one byte over.
  const WritePolicy policy{.page_origin = kOrigin, .max_body = 1000};
  const auto head = [](std::string method, std::string target, std::string extra) {
    return parse_write_head(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra);
  };
  const std::string put = "Origin: quorlen://localhost\r\nContent-Length: 10\r\n";

  // A preflight for a waiting token is answered for the page's origin and spends nothing.
  const std::string token = tokens.issue("pelta_write_playback_file_chunk");
  // Asks in the way a browser does before a cross-origin PUT with a header of its own. The same
  // token is used for the write further down, which shows that the preflight left it valid.
  const auto preflight = decide_write(
      head("OPTIONS", "/" + token,
           "Origin: quorlen://localhost\r\nAccess-Control-Request-Headers: x-quorlen-offset\r\n"),
      tokens, policy);
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "x-quorlen-offset");
  EXPECT_TRUE(preflight.keep_alive);

  // The write itself: the command the token was issued for, the length, and only the
  // command's own headers, named in lower case.
  const auto taken = decide_write(
      head("PUT", "/" + token,
           put + "X-Quorlen-Offset: 5\r\nx-quorlen-body-length: 10\r\nCookie: c\r\n"),
      tokens, policy);
  // 0 stands for no refusal: there is no answer yet, only a command to run and the number of body
  // bytes to read for it.
  EXPECT_EQ(taken.status, 0);
  EXPECT_EQ(taken.command, "pelta_write_playback_file_chunk");
  EXPECT_EQ(taken.length, 10u);
  // These are headers of the answer, not of the request; a taken write has none yet.
  EXPECT_EQ(taken.headers, (decltype(taken.headers){}));
  // The parsed head is where the command's headers are: the offset stays, with its name in lower
  // case, and x-quorlen-body-length is left out.
  const auto parsed = head("PUT", "/x", "X-Quorlen-Offset: 5\r\nx-quorlen-body-length: 10\r\n");
  EXPECT_EQ(parsed->headers, (std::vector<std::pair<std::string, std::string>>{{"x-quorlen-offset", "5"}}));

  // One refused request: `fresh_token` issues a new token for the row, otherwise the target is a
  // token already used or never issued.
  struct Case {
    const char* name;
    std::string method;
    bool fresh_token;
    std::string extra;
    int status;
    std::string sentence;
    // A body of a stated, bounded length is dropped and the connection goes on.
    std::uint64_t discard;
  };
  // Where the length is known and within the limit, `discard` is those 10 bytes; where it is
  // absent, doubled, signed, chunked or 1001, it is 0. Two differing lengths leave no single end
  // of the body, so they count as none stated, just as "+10" does, which is not plain digits. The
  // GET row states 10 and still has 0, so its connection ends.
  const std::vector<Case> cases = {
      {"spent token", "PUT", false, put, 404, "The write address is not known.", 10},
      {"never issued", "PUT", false, put, 404, "The write address is not known.", 10},
      {"another origin", "PUT", true, "Origin: http://evil.test\r\nContent-Length: 10\r\n", 403,
       "Command canvas_write_media_chunk not allowed by ACL", 10},
      {"no origin", "POST", true, "Content-Length: 10\r\n", 403,
       "Command canvas_write_media_chunk not allowed by ACL", 10},
      {"no length", "PUT", true, "Origin: quorlen://localhost\r\n", 411, "The request body has no stated length.", 0},
      {"chunked", "PUT", true, "Origin: quorlen://localhost\r\nTransfer-Encoding: chunked\r\n", 411,
       "The request body has no stated length.", 0},
      {"two lengths", "PUT", true, "Origin: quorlen://localhost\r\nContent-Length: 10\r\nContent-Length: 11\r\n",
       411, "The request body has no stated length.", 0},
      {"signed length", "PUT", true, "Origin: quorlen://localhost\r\nContent-Length: +10\r\n", 411,
       "The request body has no stated length.", 0},
      {"too large", "PUT", true, "Origin: quorlen://localhost\r\nContent-Length: 1001\r\n", 413,
       "The request body is too large.", 0},
      {"read", "GET", true, put, 405, "Only PUT and POST are answered.", 0},
  };
  for (const auto& c : cases) {
    // The spent token is the one the write above used up; the other row takes 32 digits that were
    // not issued.
    const std::string target =
        c.fresh_token ? tokens.issue("canvas_write_media_chunk")
                      : (std::string(c.name) == "spent token" ? token : std::string(32, 'a'));
    const auto refused = decide_write(head(c.method, "/" + target, c.extra), tokens, policy);
    EXPECT_EQ(refused.status, c.status) << c.name;
    EXPECT_EQ(sentence(refused), c.sentence) << c.name;
    // Even a refusal names the page's origin, since a browser keeps the answer from the page
    // without it.
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), kOrigin) << c.name;
    EXPECT_EQ(refused.discard, c.discard) << c.name;
    // A body of unknown end leaves nothing more to read from the connection.
    EXPECT_EQ(refused.keep_alive, c.discard > 0) << c.name;
    // Whatever refused it, a token is good for one attempt.
    if (c.fresh_token && c.method != "GET")
      EXPECT_EQ(decide_write(head("PUT", "/" + target, put), tokens, policy).status, 404) << c.name;
  }
  EXPECT_EQ(decide_write(std::nullopt, tokens, policy).status, 400);
  // A preflight needs a waiting token too, so an unknown address is not confirmed.
  EXPECT_EQ(decide_write(head("OPTIONS", "/" + std::string(32, 'b'), ""), tokens, policy).status, 404);
}

TEST(WriteRequest, TokensExpireAndAreBounded) {
  WriteTokens tokens;
  // Passing the time in lets the test step past the lifetime without sleeping.
  const auto start = WriteTokens::Clock::now();
  const std::string late = tokens.issue("canvas_write_media_chunk", start);
  EXPECT_FALSE(tokens.known(late, start + WriteTokens::kLifetime + std::chrono::seconds(1)));
  EXPECT_EQ(tokens.spend(late, start + WriteTokens::kLifetime + std::chrono::seconds(1)), std::nullopt);

  const std::string first = tokens.issue("canvas_write_media_chunk", start);
  std::string last;
  // kLimit newer tokens leave no room for `first`, which is therefore pushed out, while the newest
  // still works.
  for (std::size_t i = 0; i < WriteTokens::kLimit; ++i) last = tokens.issue("canvas_write_media_chunk", start);
  EXPECT_EQ(tokens.spend(first, start), std::nullopt);
  EXPECT_EQ(tokens.spend(last, start), "canvas_write_media_chunk");
  EXPECT_NE(first, last);
}

// A client of the listener as the web view is one: one connection, requests one after another.
class WriteServerTest : public ::testing::Test {
 protected:
  // Builds the real path of a command: a table filled by register_commands, a dispatcher with its
  // services, and the listener calling that dispatcher. Documents and cache lie in a folder of
  // this process, so written files can be inspected and removed.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("media-write-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    handle_ = std::make_unique<app::AppHandle>(root_ / "Documents", root_ / "cache");
    client_ = std::move(*auth::AuthClient::build({"https://127.0.0.1:1", ""}));
    client_->set_signed_in(true);
    app::CommandTable table;
    pelta::register_commands(table);
    dispatcher_ = std::make_unique<app::Dispatcher>(
        std::move(table), app::Services{client_.get(), handle_.get(), &runtime_});
    server_ = std::make_unique<WriteServer>(
        runtime_.workers(),
        [this](app::Invocation call, app::Responder respond) {
          dispatcher_->dispatch_or_reject(std::move(call), std::move(respond));
        },
        WritePolicy{.page_origin = kOrigin, .max_body = 1 << 20});
  }
  void TearDown() override {
    server_->stop();
    fs::remove_all(root_);
  }

  // The ipc: road's own answer: the dispatcher with the same body and headers.
  app::CommandResult direct(const std::string& command, app::RawBody body) {
    // The responder refers to this local promise, which works because get() does not return before
    // the responder has set it.
    std::promise<app::CommandResult> settled;
    auto answer = settled.get_future();
    dispatcher_->dispatch_or_reject(app::Invocation{command, std::move(body)},
                                    [&](app::CommandResult r) { settled.set_value(std::move(r)); });
    return answer.get();
  }

  struct Answer {
    std::string head;
    std::string body;
  };
  // One request on `socket` to `address` (the listener's answer to address_for).
  Answer send(asio::ip::tcp::socket& socket, const std::string& address, const std::string& method,
              const app::RawBody& body, const std::string& origin = kOrigin, bool with_body = true) {
    const std::string rest = address.substr(std::string("http://127.0.0.1:").size());
    // Connects on first use only, so a test that passes the same socket again stays on the same
    // connection, and one that wants a new connection passes a new socket.
    if (!socket.is_open())
      socket.connect({asio::ip::address_v4::loopback(),
                      static_cast<unsigned short>(std::stoi(rest.substr(0, rest.find('/'))))});
    // The stated length comes from the body even when `with_body` is false; then the head promises
    // bytes that never follow.
    std::string request = method + " " + rest.substr(rest.find('/')) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " +
                          origin + "\r\nContent-Length: " + std::to_string(body.bytes.size()) + "\r\n";
    for (const auto& [name, value] : body.headers) request += name + ": " + value + "\r\n";
    request += "\r\n";
    if (with_body) request.append(body.bytes.begin(), body.bytes.end());
    asio::write(socket, asio::buffer(request));
    std::string buffer;
    const std::size_t head_size = asio::read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n");
    Answer answer{buffer.substr(0, head_size), buffer.substr(head_size)};
    const std::size_t at = answer.head.find("Content-Length: ");
    const std::size_t length = std::stoul(answer.head.substr(at + 16));
    if (answer.body.size() < length)
      asio::read(socket, asio::dynamic_buffer(answer.body), asio::transfer_exactly(length - answer.body.size()));
    return answer;
  }

  // Offset and total are text so that a test can send values such as "-5"; the file name travels
  // as unpadded base64url, as a header value.
  static app::RawBody video_chunk(std::string name, std::string offset, std::string total, std::string bytes) {
    app::RawBody body;
    body.bytes.assign(bytes.begin(), bytes.end());
    body.headers = {{"x-quorlen-file-name", app::encode_base64url_unpadded(name)},
                    {"x-quorlen-offset", std::move(offset)},
                    {"x-quorlen-total", std::move(total)}};
    return body;
  }

  std::string address(const std::string& command) {
    auto given = server_->address_for(command);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(given.has_value()) << given.error();
    return given.value_or("");
  }

  fs::path root_;
  // Declared before the members that use it: members are destroyed in reverse order, so the
  // listener goes first, then the dispatcher, and the runtime outlives both.
  app::Runtime runtime_{2, 2};
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<auth::AuthClient> client_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  std::unique_ptr<WriteServer> server_;
};

TEST_F(WriteServerTest, ChunksWrittenOverTheListenerMakeTheFile) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::string content;
  // Bytes of every value, zero and line breaks included, so a text conversion on the way would
  // show.
  for (int i = 0; i < 300'000; ++i) content += static_cast<char>(i * 13);
  const std::string total = std::to_string(content.size());
  // Chunks of unequal size on one connection, each with a token of its own, the way the page
  // sends them; the last one finishes the file.
  std::size_t offset = 0;
  // 100000 + 1 + 199999 = 300000; the offsets sent are 0, 100000 and 100001. Each request asks for
  // a new address, as a token lasts for one attempt.
  for (const std::size_t size : {100'000, 1, 199'999}) {
    const auto answer = send(socket, address("pelta_write_playback_file_chunk"), "PUT",
                             video_chunk("quorlen_media_a1.webm", std::to_string(offset), total,
                                         content.substr(offset, size)));
    EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 200 OK\r\n")) << answer.head;
    EXPECT_NE(answer.head.find("Access-Control-Allow-Origin: quorlen://localhost\r\n"), std::string::npos);
    EXPECT_EQ(answer.body, R"({"ok":null})");
    offset += size;
  }
  const fs::path written = root_ / "cache" / "pelta-media" / "quorlen_media_a1.webm";
  std::ifstream in(written, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);

  // A token for another command cannot name this one; a command that takes no chunk gets none.
  EXPECT_FALSE(server_->address_for("pelta_prepare_playback_file").has_value());
  EXPECT_FALSE(server_->address_for("auth_login").has_value());
}

TEST_F(WriteServerTest, RefusedWritesAnswerAsTheIpcRoadDoes) {
  struct Case {
    const char* name;
    const char* command;
    app::RawBody body;
    std::string sentence;
  };
  // Owner, conversation, file name, offset and total are present, yet the command reports its
  // metadata as incomplete, so this body tests an error found by the command itself.
  app::RawBody no_peer;
  no_peer.headers = {{"x-quorlen-owner-id", app::encode_base64url_unpadded("o1")},
                     {"x-quorlen-conversation-id", app::encode_base64url_unpadded("c1")},
                     {"x-quorlen-file-name", app::encode_base64url_unpadded("a__quorlen_m1_a1.txt")},
                     {"x-quorlen-offset", "0"},
                     {"x-quorlen-total", "1"}};
  no_peer.bytes = {'x'};
  // `sentence` is what the command must say; in "range" the chunk would end at 5 + 6 = 11, past
  // the total of 10. An empty sentence leaves the wording open and compares only the two roads.
  const std::vector<Case> cases = {
      {"offset", "pelta_write_playback_file_chunk", video_chunk("quorlen_media_a1.webm", "-5", "10", "x"),
       "The video cache offset is invalid."},
      {"name", "pelta_write_playback_file_chunk", video_chunk("clip.webm", "0", "1", "x"),
       "The video cache file name is invalid."},
      {"range", "pelta_write_playback_file_chunk", video_chunk("quorlen_media_a1.webm", "5", "10", "123456"),
       "The video cache chunk is outside the expected file size."},
      {"chat headers", "pelta_write_chat_file_chunk", no_peer, "The local chat file metadata is incomplete."},
      {"canvas ids", "canvas_write_media_chunk", video_chunk("x", "0", "1", "x"), ""},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    asio::ip::tcp::socket socket(io);
    const auto answer = send(socket, address(c.command), "POST", c.body);
    // The same body goes straight to the dispatcher; its result, rendered by answer_text, must
    // match the listener's body to the byte.
    const auto ipc = direct(c.command, c.body);
    ASSERT_FALSE(ipc.has_value()) << c.name;
    if (!c.sentence.empty()) EXPECT_EQ(ipc.error(), c.sentence) << c.name;
    EXPECT_EQ(answer.body, app::answer_text(ipc)) << c.name;
  }

  // Signed out, the command says so, as it does on the other road.
  client_->set_signed_in(false);
  asio::ip::tcp::socket socket(io);
  const auto body = video_chunk("quorlen_media_a1.webm", "0", "1", "x");
  EXPECT_EQ(send(socket, address("pelta_write_playback_file_chunk"), "PUT", body).body,
            R"({"error":"Authentication is required."})");
  // Restored, or the refusals below could come from the missing login instead.
  client_->set_signed_in(true);

  // A write from another page's origin runs nothing, and its token is gone; its body is
  // dropped and the connection takes the next request.
  const std::string given = address("pelta_write_playback_file_chunk");
  asio::ip::tcp::socket other(io);
  const auto refused = send(other, given, "PUT", body, "http://evil.test");
  EXPECT_TRUE(refused.head.starts_with("HTTP/1.1 403 ")) << refused.head;
  EXPECT_EQ(refused.body, R"({"error":"Command pelta_write_playback_file_chunk not allowed by ACL"})");
  // The right origin now gets 404, not 403: the token went with the first attempt. That this
  // answer comes on the same socket shows the dropped body was not read as a request.
  EXPECT_TRUE(send(other, given, "PUT", body).head.starts_with("HTTP/1.1 404 "));
  EXPECT_FALSE(fs::exists(root_ / "cache" / "pelta-media" / "quorlen_media_a1.webm"));

  // A body over the limit is refused before a byte of it is read.
  asio::ip::tcp::socket large(io);
  app::RawBody big = body;
  big.bytes.assign((1 << 20) + 1, 'x');
  // The body is withheld, so an answer can only have been decided from the head.
  EXPECT_TRUE(send(large, address("pelta_write_playback_file_chunk"), "PUT", big, kOrigin, false)
                  .head.starts_with("HTTP/1.1 413 "));
}

}  // namespace
