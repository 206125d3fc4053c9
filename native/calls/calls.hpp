#pragma once
// Every peer connection of the page's calls, run on one owner thread with a main context of
// its own: never the window's loop, so no call operation waits on the UI or holds it up.
#include <asio.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/invocation.hpp"
#include "calls/connection.hpp"
#include "calls/media_sockets.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace quorlen::calls {

// The connections, touched on the owner thread only.
class Connections {
 public:
  explicit Connections(ConnectionHost host) : host_(std::move(host)) {}
  Result<std::string> open(Configuration configuration);
  // The connection, or the sentence for an id that names none.
  Result<Connection*> find(const std::string& id);
  Connection* lookup(const std::string& id);
  void close(const std::string& id);
  void close_all();
  std::size_t size() const { return open_.size(); }

 private:
  ConnectionHost host_;
  std::map<std::string, std::unique_ptr<Connection>> open_;
  std::uint64_t next_ = 1;
};

class Calls {
 public:
  using EventSink = std::function<void(const nlohmann::json& event)>;

  explicit Calls(MediaSockets& sockets);
  ~Calls();
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  // Where events go (the shell's page); none drops them. Any thread.
  void set_event_sink(EventSink sink);

  // Runs `task` on the owner thread and resumes the awaiting command with its answer.
  asio::awaitable<app::CommandResult> run(
      std::move_only_function<app::CommandResult(Connections&)> task);

  // Ends every connection (the page went away or was reloaded); returns at once.
  void close_all();
  // Ends every connection and the owner thread, and waits for that, up to `kStopBound`: at
  // the client's exit no microphone stays open and no pipeline runs. An owner thread still
  // busy after the bound is left behind, so the exit goes on.
  void stop();
  static constexpr std::chrono::milliseconds kStopBound{5000};

  // For tests: runs `task` on the owner thread and waits for it.
  void run_and_wait(std::move_only_function<void(Connections&)> task);

 private:
  void post(std::move_only_function<void()> task);
  void emit(nlohmann::json event);

  MediaSockets& sockets_;
  std::mutex mutex_;
  EventSink sink_;
  bool stopped_ = false;
  bool abandoned_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<Connections> connections_;
  std::thread owner_;
};

}  // namespace quorlen::calls
