/*
 * Answers HTTP requests on a loopback port that is opened on the first call needing it. One
 * coroutine accepts connections and starts another for each, which reads a head, offers it to the
 * upgrade handler, writes the answer and loops while the connection is kept alive. They all run on
 * one strand, so the set of open sockets needs no lock; the mutex guards what callers on other
 * threads share with them: the port, the stop flag and the upgrade handler. After a stop nothing
 * listens again.
 */
#include "media_stream/stream_server.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <future>
#include <vector>

#include "media_stream/stream_answer.hpp"

namespace quorlen::media_stream {

using asio::ip::tcp;

namespace {
// Makes a socket operation hand back its error code as a value instead of throwing, so the loops
// below can decide on it.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
}

// Held by shared_ptr because each coroutine keeps a `self` reference: the sockets and the strand
// stay alive until the last one ends, even when the StreamServer is gone.
struct StreamServer::State : std::enable_shared_from_this<State> {
  explicit State(asio::any_io_executor executor)
      : strand(asio::make_strand(executor)), acceptor(strand) {}

  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;  // opened under `mutex`, then used on the strand only
  StreamTokens tokens;
  std::mutex mutex;
  // Set only once listening has succeeded, so an empty value also means that there is no accept
  // loop yet.
  std::optional<std::uint16_t> port;
  bool stopped = false;
  std::set<std::shared_ptr<tcp::socket>> open;  // on the strand only
  Upgrade upgrade;  // set under `mutex` before the first connection

  asio::awaitable<void> accept_loop() {
    auto self = shared_from_this();
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(strand);
      auto accepting = acceptor.async_accept(*socket, kTuple);
      auto [ec] = co_await std::move(accepting);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;  // e.g. too many open files: the next connection may do
      socket->set_option(tcp::no_delay(true), ec);
      open.insert(socket);
      asio::co_spawn(strand, serve(socket), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
    auto self = shared_from_this();
    std::string buffer;
    std::vector<std::uint8_t> piece;
    for (;;) {
      auto reading = asio::async_read_until(*socket, asio::dynamic_buffer(buffer, kHeadLimit),
                                            "\r\n\r\n", kTuple);
      auto [read_error, head_size] = co_await std::move(reading);
      std::optional<RequestHead> request;
      if (read_error) {
        // A head that does not fit is answered; a closed connection is not.
        if (read_error != asio::error::not_found) break;
      } else {
        request = parse_request_head(std::string_view(buffer).substr(0, head_size));
        // The handler is copied so that it runs without the mutex; one that asked for port() would
        // otherwise lock up.
        Upgrade hand_over;
        {
          std::lock_guard lock(mutex);
          hand_over = upgrade;
        }
        if (hand_over) {
          // A handler may move the pointer it is given, and `socket` is still needed to take the
          // connection out of `open`; from then on stop() does not close it.
          auto held = socket;
          if (hand_over(held, std::string_view(buffer).substr(0, head_size),
                        buffer.substr(head_size))) {
            open.erase(socket);
            co_return;
          }
        }
        // Only the head goes: bytes of a following request that arrived with it stay for the next
        // round.
        buffer.erase(0, head_size);
      }
      StreamAnswer answer = answer_request(request, tokens);
      const std::string head = answer_head(answer);
      auto writing_head = asio::async_write(*socket, asio::buffer(head), kTuple);
      auto [head_error, head_written] = co_await std::move(writing_head);
      if (head_error) break;
      if (answer.file) {
        bool failed = false;
        std::uint64_t sent = 0;
        // A range of 300 KiB goes out as 262144 bytes and then 45056, so a connection holds about
        // one piece at a time.
        while (sent < answer.length) {
          const std::uint64_t want = std::min<std::uint64_t>(kPiece, answer.length - sent);
          auto bytes = answer.file->read(answer.first + sent, want);
          // A file that shrank or cannot be read ends the connection: the length already
          // promised cannot be kept.
          if (!bytes || bytes->empty()) {
            failed = true;
            break;
          }
          piece = std::move(*bytes);
          auto writing = asio::async_write(*socket, asio::buffer(piece), kTuple);
          auto [body_error, written] = co_await std::move(writing);
          if (body_error) {
            failed = true;
            break;
          }
          sent += written;
        }
        if (failed) break;
      } else if (!answer.text.empty() && request && request->method != "HEAD") {
        auto writing_text = asio::async_write(*socket, asio::buffer(answer.text), kTuple);
        auto [text_error, text_written] = co_await std::move(writing_text);
        if (text_error) break;
      }
      if (!answer.keep_alive) break;
    }
    std::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
    open.erase(socket);
  }

  // Closing makes the pending reads, writes and the accept complete with an error, so the
  // coroutines end by themselves and remove their sockets from `open` later, not during this loop.
  void close_all() {
    std::error_code ignored;
    acceptor.close(ignored);
    for (const auto& socket : open) socket->close(ignored);
  }
};

StreamServer::StreamServer(asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(executor))) {}

StreamServer::~StreamServer() { stop(); }

void StreamServer::set_upgrade(Upgrade upgrade) {
  std::lock_guard lock(state_->mutex);
  state_->upgrade = std::move(upgrade);
}

Result<std::uint16_t> StreamServer::port() {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return fail("The media listener has stopped.");
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  return *state_->port;
}

Result<void> StreamServer::start_locked() {
  if (!state_->port) {
    std::error_code ec;
    tcp::acceptor& acceptor = state_->acceptor;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol(), ec);
    if (!ec) acceptor.bind(loopback, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    std::uint16_t port = 0;
    if (!ec) port = acceptor.local_endpoint(ec).port();
    if (ec) {
      acceptor.close(ec);
      return fail("The media listener could not be started: " + ec.message());
    }
    state_->port = port;
    asio::co_spawn(state_->strand, state_->accept_loop(), asio::detached);
  }
  return {};
}

Result<std::string> StreamServer::address_for(StreamFile file) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return fail("The media listener has stopped.");
  if (auto started = start_locked(); !started) return std::unexpected(started.error());
  const std::string token = state_->tokens.issue(std::move(file));
  return "http://127.0.0.1:" + std::to_string(*state_->port) + "/" + token;
}

void StreamServer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    if (!state_->port) return;
  }
  // The promise is shared because the posted handler may run after the wait below has given up. A
  // call from the strand itself would wait out the whole second, as the close cannot run until it
  // returns.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(state_->strand, [state = state_, closed] {
    state->close_all();
    closed->set_value();
  });
  // The runtime may already be gone at exit; the process's end closes the sockets then.
  done.wait_for(std::chrono::seconds(1));
}

}  // namespace quorlen::media_stream
