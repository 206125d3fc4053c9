/*
 * Opens a TCP connection to loopback, performs the upgrade in the constructor, and then exchanges
 * single WebSocket frames with blocking calls. Bytes that arrive together with the handshake
 * answer stay in a buffer that later reads empty before they touch the socket. Failed reads and
 * writes are not thrown; receive() reports a failed read as an empty result.
 */
#pragma once
// A small blocking WebSocket client for the tests: the page's side of a media socket.
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorlen::calls::testing {

class WsClient {
 public:
  // Connects to "ws://127.0.0.1:<port>/<token>"; `status` is the handshake's status code.
  explicit WsClient(const std::string& address) : socket_(io_) {
    const auto after = address.substr(std::string("ws://").size());
    const auto colon = after.find(':');
    const auto slash = after.find('/');
    const auto port =
        static_cast<std::uint16_t>(std::stoi(after.substr(colon + 1, slash - colon - 1)));
    socket_.connect({asio::ip::address_v4::loopback(), port});
    const std::string request =
        "GET " + after.substr(slash) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n";
    asio::write(socket_, asio::buffer(request));
    std::error_code ec;
    const std::size_t head =
        asio::read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n", ec);
    // Status stays 0 when the peer closes before the headers are complete.
    if (ec) return;
    head_ = buffer_.substr(0, head);
    buffer_.erase(0, head);
    // The code follows the nine characters of "HTTP/1.1 ".
    status = std::stoi(head_.substr(9, 3));
  }

  int status = 0;
  const std::string& head() const { return head_; }

  void send(const std::vector<std::uint8_t>& payload, std::uint8_t opcode = 0x2) {
    // The high bit marks the final fragment, so each call sends one whole message.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(0x80 | opcode)};
    const std::uint64_t size = payload.size();
    // Sizes below 126 fit in the second byte. Up to 65535 the marker 126 and two bytes follow,
    // high byte first, and beyond that 127 and eight bytes. A size of 300 goes out as 126, 0x01,
    // 0x2C. The 0x80 beside the length says that a mask follows.
    if (size < 126) {
      out.push_back(static_cast<std::uint8_t>(0x80 | size));
    } else if (size <= 0xffff) {
      out.push_back(0x80 | 126);
      out.push_back(static_cast<std::uint8_t>(size >> 8));
      out.push_back(static_cast<std::uint8_t>(size));
    } else {
      out.push_back(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    // The protocol requires clients to mask their frames; a fixed key is enough for tests.
    const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    out.insert(out.end(), mask, mask + 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(payload[i] ^ mask[i % 4]);
    std::error_code ec;
    asio::write(socket_, asio::buffer(out), ec);
  }

  // The next binary message; nothing when the socket closed (a close frame or the end).
  std::optional<std::vector<std::uint8_t>> receive() {
    for (;;) {
      std::uint8_t header[2];
      if (!read(header, 2)) return std::nullopt;
      std::uint64_t size = header[1] & 0x7f;
      if (size >= 126) {
        std::uint8_t extended[8];
        const std::size_t count = size == 126 ? 2 : 8;
        if (!read(extended, count)) return std::nullopt;
        size = 0;
        for (std::size_t i = 0; i < count; ++i) size = (size << 8) | extended[i];
      }
      // The payload is read before the opcode is judged, so a skipped frame leaves the stream at
      // the next header.
      std::vector<std::uint8_t> payload(size);
      if (size && !read(payload.data(), size)) return std::nullopt;
      const std::uint8_t opcode = header[0] & 0x0f;
      if (opcode == 0x8) return std::nullopt;
      if (opcode == 0x2) return payload;
    }
  }

  // Ends a read that waits, from another thread.
  void cut() {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  void close() {
    std::error_code ec;
    socket_.close(ec);
  }

 private:
  // Fills the whole range or returns false; leftover handshake bytes go first to keep the stream
  // in order.
  bool read(std::uint8_t* into, std::size_t size) {
    const std::size_t from_buffer = std::min(size, buffer_.size());
    std::copy_n(buffer_.begin(), from_buffer, into);
    buffer_.erase(0, from_buffer);
    if (from_buffer == size) return true;
    std::error_code ec;
    asio::read(socket_, asio::buffer(into + from_buffer, size - from_buffer), ec);
    return !ec;
  }

  // Must stay above socket_, which is constructed from it.
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string buffer_;
  std::string head_;
};

}  // namespace quorlen::calls::testing
