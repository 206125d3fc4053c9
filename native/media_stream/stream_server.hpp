#pragma once
// The loopback HTTP listener from which the desktop's player reads media files. WebKitGTK
// hands a media address to its GStreamer player only for blob, data, file, http and https
// addresses, so a file on disk can reach the player only over http. It listens on
// 127.0.0.1 on a port the system picks, from the first address asked for on, and serves
// only files handed out by token.
#include <asio.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/result.hpp"
#include "media_stream/stream_tokens.hpp"

namespace quorlen::media_stream {

class StreamServer {
 public:
  // Every socket and file read of the listener runs on one strand of this executor.
  explicit StreamServer(asio::any_io_executor executor);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // "http://127.0.0.1:<port>/<token>" for a file the caller has checked; starts listening
  // the first time.
  Result<std::string> address_for(StreamFile file);

  // Closes the listener and every open connection, and waits for that (at most a second).
  void stop();

  // The port, listening from now on if it was not yet.
  Result<std::uint16_t> port();

  // Offered every request head before it is answered as a file request (the calls' media
  // sockets take their WebSocket upgrades here, so the shell keeps one loopback listener).
  // Answers true when it took the connection; `rest` holds the bytes read past the head.
  using Upgrade = std::function<bool(std::shared_ptr<asio::ip::tcp::socket>& socket,
                                     std::string_view head, std::string rest)>;
  void set_upgrade(Upgrade upgrade);

  // The largest piece of a file read and written at once.
  static constexpr std::size_t kPiece = 256 * 1024;
  // The longest request head read; a player's are a few hundred bytes.
  static constexpr std::size_t kHeadLimit = 16 * 1024;

 private:
  Result<void> start_locked();  // under the state's mutex
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorlen::media_stream
