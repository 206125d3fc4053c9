#pragma once
// The loopback HTTP listener that takes the page's chunk writes. WebKit hands a request body
// to a custom scheme's handler far slower than it sends one over http, so the page PUTs each
// chunk to http://127.0.0.1:<port>/<token> with a token the shell handed it for that one
// call; the chunk then runs through the dispatcher exactly as on the ipc: road, with the same
// checks and sentences. When the listener cannot start, the page keeps the ipc: road.
#include <asio.hpp>
#include <functional>
#include <memory>
#include <string>

#include "app/invocation.hpp"
#include "app/result.hpp"
#include "media_stream/write_request.hpp"

namespace quorlen::media_stream {

class WriteServer {
 public:
  // Runs a command and answers through the responder (on any thread).
  using Dispatch = std::function<void(app::Invocation, app::Responder)>;

  // Sockets run on one strand of this executor; `policy` names the page's origin.
  WriteServer(asio::any_io_executor executor, Dispatch dispatch, WritePolicy policy);
  ~WriteServer();
  WriteServer(const WriteServer&) = delete;
  WriteServer& operator=(const WriteServer&) = delete;

  // "http://127.0.0.1:<port>/<token>" for one call of a chunk command; starts listening the
  // first time. Fails for any other command, once stopped, or when no port can be had.
  Result<std::string> address_for(std::string_view command);

  // Closes the listener and every open connection, and waits for that (at most a second).
  void stop();

  // The longest request head read; a web view's are well under a kibibyte.
  static constexpr std::size_t kHeadLimit = 16 * 1024;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorlen::media_stream
