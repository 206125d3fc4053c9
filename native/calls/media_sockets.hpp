#pragma once
// The loopback WebSocket sockets through which a call's raw media crosses between the page and
// the shell: one socket per track, behind a token of 128 random bits. The listener itself is
// the media listener's (one loopback port for the shell); it hands over every connection
// whose request asks for a WebSocket, and this registry answers it: 101 for a token it
// issued, 403 for any other.
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlen::media_stream {
class StreamServer;
}

namespace quorlen::calls {

// One track's end of a socket. Messages from the page go to `on_message` (on the listener's
// strand); `send` queues a message to the page from any thread.
class MediaEndpoint : public std::enable_shared_from_this<MediaEndpoint> {
 public:
  using Receive = std::function<void(std::span<const std::uint8_t>)>;
  explicit MediaEndpoint(Receive on_message = {}) : on_message_(std::move(on_message)) {}

  // Drops the message when no page is connected yet, or when the page reads too slowly to
  // keep up (media that late is of no use to a call).
  void send(std::vector<std::uint8_t> message);
  // Closes the page's socket, now and for any later connection.
  void close();
  bool connected() const;

  // What a page that stops reading may leave queued before messages are dropped.
  static constexpr std::size_t kQueueLimit = 8 * 1024 * 1024;

  // The socket side, used by the registry's connections.
  struct Link;
  void attach(std::shared_ptr<Link> link);
  void detach(const Link* link);
  void deliver(std::span<const std::uint8_t> message) const;

 private:
  Receive on_message_;
  mutable std::mutex mutex_;
  std::shared_ptr<Link> link_;
  bool closed_ = false;
};

class MediaSockets {
 public:
  // `port` starts the shared loopback listener (when it is not yet listening) and answers its
  // port.
  explicit MediaSockets(std::function<std::optional<std::uint16_t>()> port)
      : port_(std::move(port)) {}
  // On the player's loopback listener: its port, and the WebSocket requests it hands over.
  explicit MediaSockets(media_stream::StreamServer& streams);

  // "ws://127.0.0.1:<port>/<token>" for the endpoint; nothing when the listener cannot start.
  std::optional<std::string> issue(std::shared_ptr<MediaEndpoint> endpoint);
  // Forgets the token and closes its socket.
  void revoke(std::string_view address);

  // Called by the listener with a request head it read: takes the socket (answering the
  // upgrade and serving it on the socket's own executor) when the head asks for a
  // WebSocket; leaves it to the listener otherwise.
  bool take(std::shared_ptr<asio::ip::tcp::socket>& socket, std::string_view head,
            std::string rest);

  // The largest message read from a page: a 4K RGBA frame with its header.
  static constexpr std::size_t kMessageLimit = 8 + 3840 * 2160 * 4;

 private:
  std::function<std::optional<std::uint16_t>()> port_;
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<MediaEndpoint>, std::less<>> by_token_;
};

// The WebSocket handshake's rules, kept apart so they are tested without a socket.
struct UpgradeRequest {
  std::string token;
  std::string key;
};
// The request's token and key when the head is a WebSocket upgrade (GET, Upgrade: websocket,
// a key); nothing otherwise.
std::optional<UpgradeRequest> parse_upgrade(std::string_view head);
// The Sec-WebSocket-Accept value for a key.
std::string accept_value(std::string_view key);

}  // namespace quorlen::calls
