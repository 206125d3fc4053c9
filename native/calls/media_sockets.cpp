/*
 * Gives each media endpoint a secret local WebSocket address and carries binary messages between
 * it and the page that opens it. An address is issued first; the stream server later hands an
 * upgrade request to the hook set in the constructor, which looks the token up, writes the
 * handshake answer, attaches the socket to the endpoint and starts a read loop. Outgoing messages
 * are framed and queued on the link, incoming ones reassembled and delivered. The token table and
 * the endpoints have separate mutexes, while socket work runs on the socket's executor. Endpoints
 * are held weakly here, so their owner decides how long they live.
 */
#include "calls/media_sockets.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <cctype>
#include <deque>

#include "media_stream/stream_server.hpp"
#include "media_stream/stream_tokens.hpp"

namespace quorlen::calls {

using asio::ip::tcp;

namespace {

// Makes an awaited operation yield its error code as a value instead of throwing, so a lost
// connection ends the read loop through an ordinary branch.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Compares whole comma-separated items without regard to case in the list, so "keep-alive,
// Upgrade" contains "upgrade" but "upgrades" does not. `wanted` must already be lower case, since
// only the list is lowered.
bool has_token(std::string_view list, std::string_view wanted) {
  const std::string text = lower(list);
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (trim(rest.substr(0, comma)) == wanted) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Builds one complete, unmasked frame with the final bit set. Sizes under 126 fit in the second
// byte; larger ones put 126 or 127 there and follow with 2 or 8 bytes, highest first. A payload of
// 300 bytes starts with the opcode byte, then 126, 0x01, 0x2c. The reserve of 10 covers the
// longest header: 2 bytes plus 8.
std::vector<std::uint8_t> frame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + 10);
  out.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else if (size <= 0xffff) {
    out.push_back(126);
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace

// Takes the token from the request path and the key from the headers, or gives nothing unless both
// upgrade headers and a non-empty key are present. For "GET /abc?x=1 HTTP/1.1" the space is found
// at 12, the target is "abc?x=1" and the token "abc". An empty path still parses, giving an empty
// token for the caller to look up.
std::optional<UpgradeRequest> parse_upgrade(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  if (!request_line.starts_with("GET /")) return std::nullopt;
  const auto target_end = request_line.find(' ', 4);
  if (target_end == std::string_view::npos) return std::nullopt;
  std::string_view target = request_line.substr(5, target_end - 5);
  target = target.substr(0, target.find('?'));
  bool upgrade = false;
  bool connection_upgrade = false;
  std::optional<std::string> key;
  std::string_view rest =
      line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank one that ends the head, are passed over. When a
    // header repeats, the last one decides.
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "upgrade") upgrade = has_token(value, "websocket");
    if (name == "connection") connection_upgrade = has_token(value, "upgrade");
    if (name == "sec-websocket-key") key = std::string(value);
  }
  if (!upgrade || !connection_upgrade || !key || key->empty()) return std::nullopt;
  return UpgradeRequest{std::string(target), *key};
}

// The handshake proof: SHA-1 of the client's key joined to the protocol's fixed GUID, in base64.
// The digest's 20 bytes become 28 characters, and the buffer has 29 because EVP_EncodeBlock also
// writes a terminating zero that its returned length leaves out.
std::string accept_value(std::string_view key) {
  const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// A connected page's socket. Touched on the socket's executor only, but for `queued`.
struct MediaEndpoint::Link : std::enable_shared_from_this<Link> {
  explicit Link(std::shared_ptr<tcp::socket> s) : socket(std::move(s)) {}
  std::shared_ptr<tcp::socket> socket;
  std::deque<std::vector<std::uint8_t>> out;
  std::atomic<std::size_t> queued{0};
  bool writing = false;

  void push(std::vector<std::uint8_t> bytes) {
    // Counted on the calling thread, before the posted task runs, so that a sender sees the
    // backlog at once even while the executor is busy. The count includes frame headers.
    queued += bytes.size();
    asio::post(socket->get_executor(),
               [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
                 self->out.push_back(std::move(bytes));
                 // Only one write may be in flight on the socket. When one is, its completion
                 // handler picks up this frame, so frames leave in the order they were queued.
                 if (!self->writing) self->write_next();
               });
  }
  void write_next() {
    if (out.empty() || !socket->is_open()) {
      writing = false;
      return;
    }
    writing = true;
    // The buffer refers to the front element without copying it, so that element stays in the
    // deque until the write completes. Frames pushed meanwhile go to the back, which leaves
    // references to existing deque elements valid.
    asio::async_write(*socket, asio::buffer(out.front()),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        self->queued -= self->out.front().size();
                        self->out.pop_front();
                        if (ec) {
                          self->out.clear();
                          self->queued = 0;
                          self->writing = false;
                          return;
                        }
                        self->write_next();
                      });
  }
  void shut() {
    asio::post(socket->get_executor(), [self = shared_from_this()] {
      std::error_code ignored;
      // A close frame first, so the page sees a clean end rather than a dropped connection.
      const std::uint8_t normal[2] = {0x03, 0xe8};
      const auto closing = frame(0x8, normal);
      asio::write(*self->socket, asio::buffer(closing), ignored);
      self->socket->shutdown(tcp::socket::shutdown_both, ignored);
      self->socket->close(ignored);
    });
  }
};

// Drops the message when no page is connected or the backlog is already above the limit, so a slow
// page loses media instead of growing memory. The check comes before the new message is counted,
// so the queue can pass the limit by the message that is let in.
void MediaEndpoint::send(std::vector<std::uint8_t> message) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    link = link_;
  }
  if (!link || link->queued.load() > kQueueLimit) return;
  link->push(frame(0x2, message));
}

void MediaEndpoint::close() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    // Stays set, so a page whose handshake finishes after this call is shut by `attach` instead of
    // being kept.
    closed_ = true;
    link = std::move(link_);
  }
  if (link) link->shut();
}

bool MediaEndpoint::connected() const {
  std::lock_guard lock(mutex_);
  return link_ != nullptr;
}

void MediaEndpoint::attach(std::shared_ptr<Link> link) {
  std::shared_ptr<Link> previous;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      previous = std::move(link);
    } else {
      // A track has one reader or writer: a second connection replaces the first.
      previous = std::exchange(link_, std::move(link));
    }
  }
  if (previous) previous->shut();
}

// The comparison matters when a second connection has replaced the first: the old read loop ends
// later and calls this with its own link, which must not clear the new one.
void MediaEndpoint::detach(const Link* link) {
  std::lock_guard lock(mutex_);
  if (link_.get() == link) link_.reset();
}

void MediaEndpoint::deliver(std::span<const std::uint8_t> message) const {
  if (on_message_) on_message_(message);
}

// The port is asked for at each issue, because the server may not have one yet at this point. Both
// lambdas hold references: `streams` must outlive this object's use of the port, and this object
// must stay in place for as long as the server can call the upgrade hook.
MediaSockets::MediaSockets(media_stream::StreamServer& streams)
    : port_([&streams]() -> std::optional<std::uint16_t> {
        auto port = streams.port();
        return port ? std::optional(*port) : std::nullopt;
      }) {
  streams.set_upgrade([this](auto& socket, std::string_view head, std::string rest) {
    return take(socket, head, std::move(rest));
  });
}

// Gives nothing while the server has no port. The table keeps only a weak reference, so the caller
// must hold the endpoint, or the address stops working.
std::optional<std::string> MediaSockets::issue(std::shared_ptr<MediaEndpoint> endpoint) {
  const auto port = port_();
  if (!port) return std::nullopt;
  std::string token = media_stream::random_token();
  {
    std::lock_guard lock(mutex_);
    // Tokens of ended tracks go as new ones come.
    std::erase_if(by_token_, [](const auto& entry) { return entry.second.expired(); });
    by_token_.emplace(token, std::move(endpoint));
  }
  return "ws://127.0.0.1:" + std::to_string(*port) + "/" + token;
}

void MediaSockets::revoke(std::string_view address) {
  const auto slash = address.rfind('/');
  const std::string_view token =
      slash == std::string_view::npos ? address : address.substr(slash + 1);
  std::shared_ptr<MediaEndpoint> endpoint;
  {
    std::lock_guard lock(mutex_);
    const auto found = by_token_.find(token);
    if (found == by_token_.end()) return;
    endpoint = found->second.lock();
    by_token_.erase(found);
  }
  if (endpoint) endpoint->close();
}

namespace {

// Reads client frames: masked, binary or continuation, pings answered, a close ends it.
asio::awaitable<void> serve_link(
    std::shared_ptr<MediaEndpoint::Link> link, std::weak_ptr<MediaEndpoint> weak,
    std::string pending_text, std::size_t limit,
    std::function<void(const std::shared_ptr<MediaEndpoint>&, std::span<const std::uint8_t>)>
        deliver);

}  // namespace

// False means the request is no upgrade, and the socket is left with the caller. True means the
// socket has been moved out and answered here, even when the answer is a refusal. The token stays
// in the table after use, so a page can connect again with the same address.
bool MediaSockets::take(std::shared_ptr<tcp::socket>& socket, std::string_view head,
                        std::string rest) {
  const auto request = parse_upgrade(head);
  if (!request) return false;
  std::shared_ptr<MediaEndpoint> endpoint;
  {
    std::lock_guard lock(mutex_);
    const auto found = by_token_.find(request->token);
    if (found != by_token_.end()) endpoint = found->second.lock();
  }
  auto taken = std::move(socket);
  if (!endpoint) {
    auto refusal = std::make_shared<std::string>(
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    asio::async_write(*taken, asio::buffer(*refusal),
                      [taken, refusal](std::error_code, std::size_t) {
                        std::error_code ignored;
                        taken->shutdown(tcp::socket::shutdown_both, ignored);
                        taken->close(ignored);
                      });
    return true;
  }
  auto link = std::make_shared<MediaEndpoint::Link>(taken);
  auto answer = std::make_shared<std::string>(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_value(request->key) + "\r\n\r\n");
  std::weak_ptr<MediaEndpoint> weak = endpoint;
  // Attaching waits until the handshake answer is written, so no media frame can precede it on the
  // wire. The strong reference keeps the endpoint alive until then. `rest` holds bytes that
  // arrived together with the head and may already contain the first frames, so it goes on to the
  // read loop.
  asio::async_write(
      *taken, asio::buffer(*answer),
      [link, weak, answer, endpoint, rest = std::move(rest)](std::error_code ec,
                                                             std::size_t) mutable {
        if (ec) return;
        endpoint->attach(link);
        endpoint.reset();  // the link holds the endpoint only weakly: the track owns it
        asio::co_spawn(link->socket->get_executor(),
                       serve_link(link, weak, std::move(rest), kMessageLimit,
                                  [](const std::shared_ptr<MediaEndpoint>& e,
                                     std::span<const std::uint8_t> m) { e->deliver(m); }),
                       asio::detached);
      });
  return true;
}

namespace {

asio::awaitable<void> serve_link(
    std::shared_ptr<MediaEndpoint::Link> link, std::weak_ptr<MediaEndpoint> weak,
    std::string pending_text, std::size_t limit,
    std::function<void(const std::shared_ptr<MediaEndpoint>&, std::span<const std::uint8_t>)>
        deliver) {
  tcp::socket& socket = *link->socket;
  std::vector<std::uint8_t> pending(pending_text.begin(), pending_text.end());
  std::size_t offset = 0;
  // Reads exactly `size` bytes, first from what came with the head.
  auto read_exact = [&](std::uint8_t* into, std::size_t size) -> asio::awaitable<bool> {
    // With 3 bytes pending and 8 wanted, 3 are copied and 5 read from the socket. Once the pending
    // bytes are used up, this count is 0 and reads go straight to the socket.
    const std::size_t from_pending = std::min(size, pending.size() - offset);
    std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(offset), from_pending, into);
    offset += from_pending;
    if (from_pending == size) co_return true;
    auto reading =
        asio::async_read(socket, asio::buffer(into + from_pending, size - from_pending), kTuple);
    auto [ec, n] = co_await std::move(reading);
    co_return !ec;
  };
  std::vector<std::uint8_t> message;
  bool failed = false;
  for (;;) {
    std::uint8_t header[2];
    if (!co_await read_exact(header, 2)) break;
    const bool fin = (header[0] & 0x80) != 0;
    const std::uint8_t opcode = header[0] & 0x0f;
    const bool masked = (header[1] & 0x80) != 0;
    std::uint64_t size = header[1] & 0x7f;
    if (size == 126 || size == 127) {
      std::uint8_t extended[8];
      const std::size_t count = size == 126 ? 2 : 8;
      if (!co_await read_exact(extended, count)) break;
      size = 0;
      // The extended length has its highest byte first: 0x01, 0x2c gives 300.
      for (std::size_t i = 0; i < count; ++i) size = (size << 8) | extended[i];
    }
    // A page's frames are always masked; a frame beyond the limit is refused, not read.
    if (!masked || size > limit || message.size() + size > limit) {
      failed = true;
      break;
    }
    std::uint8_t mask[4];
    if (!co_await read_exact(mask, 4)) break;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(size));
    if (size > 0 && !co_await read_exact(payload.data(), payload.size())) break;
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    if (opcode == 0x8) break;
    if (opcode == 0x9) {
      // The answer goes through the link's queue, so it does not cut into a media frame being
      // written. A ping between the fragments of a message leaves the collected part untouched.
      link->push(frame(0xA, payload));
      continue;
    }
    if (opcode == 0xA) continue;
    // Media is binary; text frames have no meaning here.
    if (opcode == 0x1) {
      failed = true;
      break;
    }
    message.insert(message.end(), payload.begin(), payload.end());
    if (!fin) continue;
    // The endpoint is locked for each message only, so this loop does not keep an ended track
    // alive. If it has gone, the message is dropped.
    if (auto endpoint = weak.lock()) deliver(endpoint, message);
    message.clear();
  }
  std::error_code ignored;
  if (failed) {
    const std::uint8_t refused[2] = {0x03, 0xf0};  // 1008: a frame this socket does not take
    const auto closing = frame(0x8, refused);
    co_await asio::async_write(socket, asio::buffer(closing), kTuple);
  }
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (auto endpoint = weak.lock()) endpoint->detach(link.get());
}

}  // namespace

}  // namespace quorlen::calls
