#include "calls/calls.hpp"

#include <glib.h>
#include <gst/gst.h>

#include <future>

#include "media_stream/stream_tokens.hpp"

namespace quorlen::calls {

Result<std::string> Connections::open(Configuration configuration) {
  const std::string id =
      "rtc-" + std::to_string(next_++) + "-" + media_stream::random_token().substr(0, 8);
  auto connection = std::make_unique<Connection>(id, std::move(configuration), host_);
  if (auto started = connection->start(); !started) return fail(started.error());
  open_.emplace(id, std::move(connection));
  return id;
}

Result<Connection*> Connections::find(const std::string& id) {
  if (auto* found = lookup(id)) return found;
  return fail("There is no call connection " + id + ".");
}

Connection* Connections::lookup(const std::string& id) {
  const auto found = open_.find(id);
  return found == open_.end() ? nullptr : found->second.get();
}

void Connections::close(const std::string& id) {
  const auto found = open_.find(id);
  if (found == open_.end()) return;
  auto connection = std::move(found->second);
  open_.erase(found);
  connection->close();
}

void Connections::close_all() {
  auto all = std::move(open_);
  open_.clear();
  for (auto& [id, connection] : all) connection->close();
}

Calls::Calls(MediaSockets& sockets) : sockets_(sockets) {
  gst_init(nullptr, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  ConnectionHost host{
      sockets_, [this](nlohmann::json event) { emit(std::move(event)); },
      [this](std::string id, std::uint64_t generation,
             std::move_only_function<void(Connection&)> task) {
        post([this, id = std::move(id), generation, task = std::move(task)]() mutable {
          Connection* connection = connections_->lookup(id);
          if (connection && connection->generation() == generation) task(*connection);
        });
      }};
  connections_ = std::make_unique<Connections>(std::move(host));
  owner_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

Calls::~Calls() {
  stop();
  if (abandoned_) return;  // the held owner thread may still use its loop
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void Calls::set_event_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void Calls::emit(nlohmann::json event) {
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(event);
}

void Calls::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  using Task = std::move_only_function<void()>;
  // Always queued, also from the owner thread itself: a task never runs inside another.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

asio::awaitable<app::CommandResult> Calls::run(
    std::move_only_function<app::CommandResult(Connections&)> task) {
  auto initiate = [this](auto handler,
                         std::move_only_function<app::CommandResult(Connections&)> job) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    // Both the task and its answer travel in one shared box, so that a task dropped at stop
    // still answers its command.
    using Work = decltype(work);
    struct Box {
      Box(decltype(handler) h, Work w, std::move_only_function<app::CommandResult(Connections&)> j)
          : respond(std::move(h)), guard(std::move(w)), job(std::move(j)) {}
      decltype(handler) respond;
      Work guard;
      std::move_only_function<app::CommandResult(Connections&)> job;
      bool answered = false;
      void answer(app::CommandResult result) {
        if (answered) return;
        answered = true;
        auto executor = guard.get_executor();
        asio::post(executor, [respond = std::move(respond), result = std::move(result)]() mutable {
          std::move(respond)(std::move(result));
        });
      }
      ~Box() { answer(std::unexpected(std::string("Calls have ended."))); }
    };
    auto box = std::make_shared<Box>(std::move(handler), std::move(work), std::move(job));
    bool stopped;
    {
      std::lock_guard lock(mutex_);
      stopped = stopped_;
    }
    if (stopped) return;  // the box answers as it goes
    post([this, box] { box->answer(box->job(*connections_)); });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(app::CommandResult)>(
      std::move(initiate), asio::use_awaitable, std::move(task));
}

void Calls::run_and_wait(std::move_only_function<void(Connections&)> task) {
  std::promise<void> done;
  auto finished = done.get_future();
  post([this, &done, task = std::move(task)]() mutable {
    task(*connections_);
    done.set_value();
  });
  finished.wait();
}

void Calls::close_all() {
  post([this] { connections_->close_all(); });
}

void Calls::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([this, done] {
    connections_->close_all();
    done->set_value();
  });
  // Ending a pipeline takes milliseconds; an owner thread held by media for longer is left
  // behind rather than holding up the client's exit for good.
  const bool ended = finished.wait_for(kStopBound) == std::future_status::ready;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    sink_ = nullptr;
  }
  g_main_loop_quit(loop_);
  if (ended) {
    if (owner_.joinable()) owner_.join();
    return;
  }
  g_warning("calls: the owner thread did not end its connections within %lld ms; left behind",
            static_cast<long long>(kStopBound.count()));
  abandoned_ = true;
  owner_.detach();
  // What the held thread still touches must outlive this object.
  (void)connections_.release();
}

}  // namespace quorlen::calls
