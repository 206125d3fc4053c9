/*
 * Accepts loopback connections and serves HTTP requests on them, running a command for each
 * accepted body. The first address_for() opens the listener and starts accept_loop(), which starts
 * one serve() coroutine per connection; serve() reads a head, lets decide_write() judge it, then
 * reads or drops the body and writes the answer. Sockets are touched on one strand, while the port
 * and the stopped flag are guarded by a mutex because address_for() and stop() are called from
 * outside it. State is shared, so coroutines still running can outlive the WriteServer.
 */
#include "media_stream/write_server.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <vector>

#include "app/answer.hpp"

namespace quorlen::media_stream {

using asio::ip::tcp;

namespace {

// Makes an operation return its error as the first tuple element instead of throwing, so a lost
// connection is an ordinary branch in the loops below.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Runs the command and resumes the awaiting coroutine on its own executor (the strand) with
// the result, whichever thread the responder is called on.
template <typename Token>
auto async_run(const WriteServer::Dispatch& dispatch, app::Invocation invocation, Token&& token) {
  return asio::async_initiate<Token, void(app::CommandResult)>(
      [&dispatch](auto handler, app::Invocation call) {
        // The handler is moved out when the responder is called, so the responder must not be
        // called twice.
        dispatch(std::move(call), [handler = std::move(handler)](app::CommandResult result) mutable {
          // Fetched before the handler is moved into the posted function; afterwards it would be
          // asked of an empty handler.
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      token, std::move(invocation));
}

}  // namespace

struct WriteServer::State : std::enable_shared_from_this<State> {
  State(asio::any_io_executor executor, Dispatch dispatch, WritePolicy policy)
      : strand(asio::make_strand(executor)),
        acceptor(strand),
        dispatch(std::move(dispatch)),
        policy(std::move(policy)) {}

  // Declared before the acceptor, which is built from it: members are initialised in the order of
  // their declaration.
  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;  // opened under `mutex`, then used on the strand only
  Dispatch dispatch;
  WritePolicy policy;
  // Issued from address_for()'s thread and spent on the strand; WriteTokens has its own lock, so
  // `mutex` is not needed for it.
  WriteTokens tokens;
  std::mutex mutex;
  // Empty until the listener is up; a value also means that accept_loop() has been started.
  std::optional<std::uint16_t> port;
  bool stopped = false;
  std::set<std::shared_ptr<tcp::socket>> open;  // on the strand only

  asio::awaitable<void> accept_loop() {
    // Keeps State alive while the coroutine is suspended, even after the WriteServer is gone.
    auto self = shared_from_this();
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(strand);
      auto accepting = acceptor.async_accept(*socket, kTuple);
      auto [ec] = co_await std::move(accepting);
      // close_all() ends the loop here. The second test catches a connection accepted just before
      // the close: it is dropped without being served.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;  // e.g. too many open files: the next connection may do
      // Sends small answers at once instead of waiting to fill a packet. A failure here is
      // ignored, as the connection works without it.
      socket->set_option(tcp::no_delay(true), ec);
      // No suspension lies between the is_open() test and this line, so close_all(), on the same
      // strand, cannot run in between and miss the socket.
      open.insert(socket);
      asio::co_spawn(strand, serve(socket), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
    auto self = shared_from_this();
    // Lives across requests: a read may take in bytes past the head, and these belong to the body
    // or to the next request.
    std::string buffer;
    for (;;) {
      auto reading = asio::async_read_until(*socket, asio::dynamic_buffer(buffer, kHeadLimit),
                                            "\r\n\r\n", kTuple);
      auto [read_error, head_size] = co_await std::move(reading);
      std::optional<WriteHead> head;
      if (read_error) {
        // A head that does not fit is answered; a closed connection is not.
        if (read_error != asio::error::not_found) break;
      } else {
        head = parse_write_head(std::string_view(buffer).substr(0, head_size));
        // The parsed head holds copies of its strings, so it stays valid when its text is erased
        // here.
        buffer.erase(0, head_size);
      }
      WriteDecision decision = decide_write(head, tokens, policy);
      std::string answer_body = std::move(decision.body);
      int status = decision.status;
      auto headers = std::move(decision.headers);

      if (status == 0) {
        // The body goes straight into the command's buffer: what the head's read took
        // beyond the head first, then the rest from the socket.
        app::RawBody body;
        body.headers = head->headers;
        // decide_write() has already refused lengths above max_body, so this allocation is
        // bounded.
        body.bytes.resize(decision.length);
        // With a length of 1000 and 300 bytes buffered, 300 are copied and 700 read from the
        // socket. With 1200 buffered, 1000 are copied and 200 stay for the next request.
        const std::size_t early = std::min<std::size_t>(buffer.size(), decision.length);
        std::copy_n(buffer.begin(), early, body.bytes.begin());
        buffer.erase(0, early);
        if (early < decision.length) {
          auto filling = asio::async_read(
              *socket, asio::buffer(body.bytes.data() + early, decision.length - early), kTuple);
          auto [body_error, got] = co_await std::move(filling);
          if (body_error) break;  // the page went away mid-body: nothing is run
        }
        app::Invocation invocation{decision.command, std::move(body)};
        // The strand is free while the command runs, so other connections go on; this one reads no
        // further request until the answer is written.
        app::CommandResult result = co_await async_run(dispatch, std::move(invocation), asio::use_awaitable);
        answer_body = app::answer_text(result);
        // Set without looking at the result: a command's failure is told in the answer's text, not
        // in the status.
        status = 200;
        headers = write_answer_headers(policy, answer_body.size());
      }
      if (status != 0 && decision.discard > 0) {
        std::uint64_t left = decision.discard;
        const std::size_t early = std::min<std::uint64_t>(buffer.size(), left);
        buffer.erase(0, early);
        left -= early;
        // Holds at most 64 KiB whatever the length. With nothing left it is empty, and the loop
        // below does not run.
        std::vector<char> sink(std::min<std::uint64_t>(left, 64 * 1024));
        bool lost = false;
        while (left > 0) {
          // Asking for no more than `left` keeps the last read from swallowing the start of the
          // next request.
          auto dropping = socket->async_read_some(
              asio::buffer(sink.data(), std::min<std::uint64_t>(left, sink.size())), kTuple);
          auto [drop_error, got] = co_await std::move(dropping);
          if (drop_error) {
            lost = true;
            break;
          }
          left -= got;
        }
        if (lost) break;
      }
      // This and answer_body must stay in place until the write ends, because `parts` only points
      // at them.
      const std::string answer_head = write_answer_head(status, headers, decision.keep_alive);
      std::array<asio::const_buffer, 2> parts{asio::buffer(answer_head), asio::buffer(answer_body)};
      auto writing = asio::async_write(*socket, parts, kTuple);
      auto [write_error, written] = co_await std::move(writing);
      if (write_error || !decision.keep_alive) break;
    }
    // Every break above leads here. Errors are ignored because close_all() or the page may have
    // closed the socket already.
    std::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
    open.erase(socket);
  }

  // Must run on the strand. Closing makes pending reads and writes fail, and each serve() then
  // removes its own socket, so the set is not changed during this loop. A running command is not
  // stopped; its answer just fails to be written.
  void close_all() {
    std::error_code ignored;
    acceptor.close(ignored);
    for (const auto& socket : open) socket->close(ignored);
  }
};

WriteServer::WriteServer(asio::any_io_executor executor, Dispatch dispatch, WritePolicy policy)
    : state_(std::make_shared<State>(std::move(executor), std::move(dispatch), std::move(policy))) {}

WriteServer::~WriteServer() { stop(); }

Result<std::string> WriteServer::address_for(std::string_view command) {
  if (!is_chunk_command(command)) return fail("Command " + std::string(command) + " takes no chunk.");
  // Held to the end, so two first calls cannot both open the listener and stop() cannot slip in
  // between.
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return fail("The write listener has stopped.");
  if (!state_->port) {
    std::error_code ec;
    tcp::acceptor& acceptor = state_->acceptor;
    // Port 0 lets the system pick a free one, which local_endpoint() reports after the bind.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol(), ec);
    if (!ec) acceptor.bind(loopback, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    std::uint16_t port = 0;
    if (!ec) port = acceptor.local_endpoint(ec).port();
    if (ec) {
      acceptor.close(ec);
      return fail("The write listener could not be started: " + ec.message());
    }
    // Set only once every step has worked, so a failed start leaves it empty and the next call
    // tries again.
    state_->port = port;
    asio::co_spawn(state_->strand, state_->accept_loop(), asio::detached);
  }
  const std::string token = state_->tokens.issue(std::string(command));
  return "http://127.0.0.1:" + std::to_string(*state_->port) + "/" + token;
}

void WriteServer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    // Set under the lock before the close is posted, so no later address_for() can open the
    // listener again.
    state_->stopped = true;
    if (!state_->port) return;
  }
  // Shared with the posted function, which may run after the wait below has given up. Calling
  // stop() on the strand itself would hold up that function until the wait runs out.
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
