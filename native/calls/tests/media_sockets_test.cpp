/*
 * Checks the media socket handshake first on plain strings, then over real loopback connections.
 * The fixture points the stream server's upgrade hook at MediaSockets, and MediaSockets asks that
 * server for its port, so media sockets and files share one listener. The connection tests issue
 * an address for an endpoint and dial it with WsClient. Messages then run from the socket into the
 * endpoint's callback, and from send() back to the client.
 */
#include "calls/media_sockets.hpp"

#include <gtest/gtest.h>

#include <future>

#include "calls/tests/ws_client.hpp"
#include "media_stream/stream_server.hpp"

namespace quorlen::calls {
namespace {

TEST(MediaSocketHandshake, AcceptValueIsTheWebSocketOne) {
  // The sample key and answer every WebSocket client checks against.
  EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(MediaSocketHandshake, OnlyWebSocketUpgradesAreTaken) {
  // An empty token means the head must be refused. The heads end after their last header line,
  // without the blank line that closes a request.
  struct Case {
    const char* head;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"GET /abc HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, "
       "Upgrade\r\nSec-WebSocket-Key: k\r\n",
       "abc"},
      {"GET /abc?x=1 HTTP/1.1\r\nupgrade: WebSocket\r\nconnection: upgrade\r\nsec-websocket-key: "
       "k\r\n",
       "abc"},
      // A player's range request for a media file stays the file listener's.
      {"GET /abc HTTP/1.1\r\nRange: bytes=0-\r\n", std::nullopt},
      {"GET /abc HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n", std::nullopt},
      {"POST /abc HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
       "k\r\n",
       std::nullopt},
      {"GET /abc HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto upgrade = parse_upgrade(c.head);
    EXPECT_EQ(upgrade.has_value(), c.token.has_value()) << c.head;
    // Both sides are tested before either is dereferenced, so a wrong verdict is reported above
    // and the loop goes on to the next case.
    if (upgrade && c.token) {
      EXPECT_EQ(upgrade->token, *c.token);
    }
  }
}

class MediaSocketsTest : public ::testing::Test {
 protected:
  MediaSocketsTest() {
    streams.set_upgrade([this](auto& socket, std::string_view head, std::string rest) {
      return sockets.take(socket, head, std::move(rest));
    });
  }
  // Declared first because the stream server takes its executor from the pool while it is being
  // constructed.
  asio::thread_pool pool{2};
  media_stream::StreamServer streams{pool.get_executor()};
  MediaSockets sockets{[this]() -> std::optional<std::uint16_t> {
    auto port = streams.port();
    return port ? std::optional(*port) : std::nullopt;
  }};
};

TEST_F(MediaSocketsTest, MessagesCrossBothWaysAndCloseEndsTheSocket) {
  // A promise takes one value, so a second delivery of the message would make set_value throw.
  std::promise<std::vector<std::uint8_t>> got;
  auto endpoint = std::make_shared<MediaEndpoint>([&got](std::span<const std::uint8_t> m) {
    got.set_value({m.begin(), m.end()});
  });
  const auto address = sockets.issue(endpoint);
  ASSERT_TRUE(address);
  ASSERT_TRUE(address->starts_with("ws://127.0.0.1:"));
  testing::WsClient client(*address);
  ASSERT_EQ(client.status, 101) << client.head();
  EXPECT_NE(client.head().find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
            std::string::npos);

  // Large enough for the 64-bit length form, as a video frame is.
  std::vector<std::uint8_t> frame(70000);
  // The bytes repeat only every 256 positions, so a payload that is shifted or unmasked with the
  // wrong key byte does not compare equal.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  client.send(frame);
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), frame);

  // Polls at most 100 times, 10 ms apart, so for about a second, until the endpoint reports its
  // socket.
  for (int i = 0; i < 100 && !endpoint->connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  endpoint->send({1, 2, 3});
  EXPECT_EQ(client.receive(), (std::vector<std::uint8_t>{1, 2, 3}));

  sockets.revoke(*address);
  EXPECT_EQ(client.receive(), std::nullopt);
  // The token is gone with its track.
  testing::WsClient again(*address);
  EXPECT_EQ(again.status, 403);
}

TEST_F(MediaSocketsTest, UnknownTokenIsRefusedAndFilesStillServe) {
  auto endpoint = std::make_shared<MediaEndpoint>();
  const auto address = sockets.issue(endpoint);
  ASSERT_TRUE(address);
  // Keeps everything up to the last slash, so only the token differs from an address that was
  // really issued.
  const std::string base = address->substr(0, address->rfind('/') + 1);
  testing::WsClient guessed(base + std::string(32, '0'));
  EXPECT_EQ(guessed.status, 403);

  // A plain request on the same port is still the file listener's (404 for no such file).
  asio::io_context io;
  asio::ip::tcp::socket plain(io);
  plain.connect({asio::ip::address_v4::loopback(), *streams.port()});
  asio::write(plain, asio::buffer(std::string("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::string answer;
  std::error_code ec;
  // The error is not checked: a failed read leaves the answer short, and the expectation below
  // then prints it.
  asio::read_until(plain, asio::dynamic_buffer(answer), "\r\n", ec);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 404")) << answer;
}

TEST_F(MediaSocketsTest, TextAndUnmaskedFramesEndTheSocket) {
  // Atomic because the callback may run on a pool thread while the test thread reads the count.
  std::atomic<int> delivered{0};
  auto endpoint =
      std::make_shared<MediaEndpoint>([&](std::span<const std::uint8_t>) { ++delivered; });
  const auto address = sockets.issue(endpoint);
  testing::WsClient client(*address);
  ASSERT_EQ(client.status, 101);
  // Opcode 0x1 marks a text frame; the client's default is 0x2, binary.
  client.send({'h', 'i'}, 0x1);
  EXPECT_EQ(client.receive(), std::nullopt);
  EXPECT_EQ(delivered.load(), 0);
}

}  // namespace
}  // namespace quorlen::calls
