/*
 * Implements AudioServer on PulseAudio's threaded main loop. connect() starts the loop's thread
 * and waits until the context is ready; queries then go through ask(), which starts an
 * asynchronous operation and sleeps until a callback on the loop's thread fills in a Call and
 * signals. New streams travel the other way: event() gets the notice on that thread, fetches the
 * stream's details and passes them to the watcher. Once the thread runs, other threads must hold
 * the loop's lock whenever they touch the context.
 */
#include "audio_output/pulse_server.hpp"

#include <pulse/pulseaudio.h>

#include <charconv>
#include <cstring>

namespace quorlen::audio_output {
namespace {

struct LoopDeleter {
  void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextDeleter {
  void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct PropsDeleter {
  void operator()(pa_proplist* props) const { pa_proplist_free(props); }
};

// The whole property must be a positive number: "4312" gives 4312, while "43x", "0" and "-5" give
// none. A number too large for int leaves pid at 0 and is refused by the same test.
std::optional<int> process_of(const pa_proplist* props) {
  const char* text = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
  if (text == nullptr) return std::nullopt;
  int pid = 0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, pid).ptr != end || pid <= 0) return std::nullopt;
  return pid;
}

PlaybackStream stream_of(const pa_sink_input_info& info) {
  return {.index = info.index, .pid = process_of(info.proplist), .sink = info.sink};
}

class PulseServer final : public AudioServer {
 public:
  // The order matters. The context is disconnected under the lock while the thread may still run;
  // the stop comes after unlocking, because it waits for the thread, which needs the lock to
  // finish. Only then is the context released, ahead of the loop it was built on. An open() that
  // failed early leaves context_ null or started_ false, hence the checks.
  ~PulseServer() override {
    if (context_) {
      pa_threaded_mainloop_lock(loop_.get());
      pa_context_disconnect(context_.get());
      pa_threaded_mainloop_unlock(loop_.get());
    }
    if (started_) pa_threaded_mainloop_stop(loop_.get());
    context_.reset();
  }

  static AudioResult<std::unique_ptr<AudioServer>> connect() {
    auto server = std::unique_ptr<PulseServer>(new PulseServer());
    if (!server->open()) return std::unexpected(AudioFailure::no_server);
    return std::unique_ptr<AudioServer>(std::move(server));
  }

  // The answer is a snapshot: the connection can drop right after the unlock, which ask() then
  // reports as no_server.
  bool connected() const override {
    pa_threaded_mainloop_lock(loop_.get());
    const bool ready = pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop_.get());
    return ready;
  }

  AudioResult<std::vector<Sink>> sinks() override {
    auto each = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      auto* call = static_cast<Call<std::vector<Sink>>*>(data);
      // eol is 0 for an entry, positive at the end of the list and negative on an error, so just a
      // complete list counts as success.
      if (eol != 0) return call->finish(eol > 0);
      const char* label = info->description != nullptr && *info->description != '\0'
                              ? info->description
                              : info->name;
      // The strings are copied here because PulseAudio's info is valid only during the callback.
      call->value.push_back({.index = info->index, .name = info->name, .label = label});
    };
    return ask<std::vector<Sink>>(
        [&](void* call) { return pa_context_get_sink_info_list(context_.get(), each, call); });
  }

  AudioResult<std::vector<PlaybackStream>> streams() override {
    auto each = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
      auto* call = static_cast<Call<std::vector<PlaybackStream>>*>(data);
      if (eol != 0) return call->finish(eol > 0);
      call->value.push_back(stream_of(*info));
    };
    return ask<std::vector<PlaybackStream>>([&](void* call) {
      return pa_context_get_sink_input_info_list(context_.get(), each, call);
    });
  }

  AudioResult<std::string> default_sink() override {
    auto info = [](pa_context*, const pa_server_info* server, void* data) {
      auto* call = static_cast<Call<std::string>*>(data);
      // A server without a default sink leaves the value empty and still succeeds; a null info is
      // the failure.
      if (server != nullptr && server->default_sink_name != nullptr)
        call->value = server->default_sink_name;
      call->finish(server != nullptr);
    };
    return ask<std::string>(
        [&](void* call) { return pa_context_get_server_info(context_.get(), info, call); });
  }

  AudioResult<void> move(std::uint32_t stream, const std::string& sink) override {
    auto done = [](pa_context*, int success, void* data) {
      static_cast<Call<bool>*>(data)->value = success != 0;
      // Finishing with true means the server answered; whether it moved the stream travels in
      // value. A refusal thus becomes not_switched, while a lost connection stays no_server.
      static_cast<Call<bool>*>(data)->finish(true);
    };
    auto moved = ask<bool>([&](void* call) {
      return pa_context_move_sink_input_by_name(context_.get(), stream, sink.c_str(), done, call);
    });
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) return std::unexpected(AudioFailure::not_switched);
    return {};
  }

  void watch(std::function<void(const PlaybackStream&)> on_new) override {
    pa_threaded_mainloop_lock(loop_.get());
    // Stored under the lock, since event handling reads it on the loop's thread, and before
    // subscribing, so no notice finds it unset.
    on_new_ = std::move(on_new);
    pa_context_set_subscribe_callback(context_.get(), &PulseServer::event, this);
    if (auto* op =
            pa_context_subscribe(context_.get(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
      pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_.get());
  }

  void move_soon(std::uint32_t stream, const std::string& sink) override {
    // On the loop's thread, which holds the loop's lock already.
    if (auto* op = pa_context_move_sink_input_by_name(context_.get(), stream, sink.c_str(), nullptr,
                                                      nullptr))
      pa_operation_unref(op);
  }

 private:
  template <class T>
  struct Call {
    pa_threaded_mainloop* loop = nullptr;
    T value{};
    bool ended = false;
    bool ok = false;
    void finish(bool succeeded) {
      ended = true;
      ok = succeeded;
      pa_threaded_mainloop_signal(loop, 0);
    }
  };

  PulseServer() : loop_(pa_threaded_mainloop_new()) {}

  // On failure the parts built so far stay in the members, and the destructor takes them down.
  bool open() {
    if (!loop_) return false;
    std::unique_ptr<pa_proplist, PropsDeleter> props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Quorlen");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "io.quorlen.editor");
    context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()),
                                                "Quorlen speakers", props.get()));
    if (!context_) return false;
    // Set before connecting, so that each change of state wakes the wait below.
    pa_context_set_state_callback(
        context_.get(),
        [](pa_context*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop_.get());
    // No autospawn: a desktop without a running server has none to route through.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    // Taken before the thread starts, so the state cannot change between the check and the wait.
    // The wait gives the lock up while it sleeps.
    pa_threaded_mainloop_lock(loop_.get());
    if (pa_threaded_mainloop_start(loop_.get()) < 0) {
      pa_threaded_mainloop_unlock(loop_.get());
      return false;
    }
    started_ = true;
    for (;;) {
      const auto state = pa_context_get_state(context_.get());
      if (state == PA_CONTEXT_READY) break;
      // A failed or terminated context never becomes ready, so waiting on would not end.
      if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_unlock(loop_.get());
        return false;
      }
      pa_threaded_mainloop_wait(loop_.get());
    }
    pa_threaded_mainloop_unlock(loop_.get());
    return true;
  }

  // Starts the operation `begin` makes and waits for its callback, or for the connection's
  // end (which cancels every operation without calling back).
  template <class T, class Begin>
  AudioResult<T> ask(Begin begin) {
    // Must not be called on the loop's thread: it would wait for a callback that this same thread
    // has to run.
    Call<T> call{.loop = loop_.get()};
    pa_threaded_mainloop_lock(loop_.get());
    pa_operation* op = begin(&call);
    if (op == nullptr) {
      pa_threaded_mainloop_unlock(loop_.get());
      return std::unexpected(AudioFailure::no_server);
    }
    // The conditions are checked again after each wake-up, because one signal serves state changes
    // and finished calls alike.
    while (!call.ended && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())))
      pa_threaded_mainloop_wait(loop_.get());
    // Without the cancel, a late callback could write to this call after the function has
    // returned.
    if (!call.ended) pa_operation_cancel(op);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_.get());
    if (!call.ended || !call.ok) return std::unexpected(AudioFailure::no_server);
    return std::move(call.value);
  }

  static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                    void* data) {
    // The type packs the kind of object and the kind of change into one value, so each is masked
    // out separately.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
    // A notice carries just an index, so the details need a second request. Its callback runs once
    // with the stream and again with eol set; a stream that has already ended brings only an
    // error, and the watcher is not called.
    auto found = [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
      if (eol != 0 || info == nullptr) return;
      auto* server = static_cast<PulseServer*>(self);
      if (server->on_new_) server->on_new_(stream_of(*info));
    };
    if (auto* op = pa_context_get_sink_input_info(context, index, found, data))
      pa_operation_unref(op);
  }

  // Declared before context_, so it is destroyed after it.
  std::unique_ptr<pa_threaded_mainloop, LoopDeleter> loop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  bool started_ = false;
  std::function<void(const PlaybackStream&)> on_new_;
};

}  // namespace

// Matches the Connect signature, so AudioOutputs can call it again for a new connection when the
// old one is lost.
AudioResult<std::unique_ptr<AudioServer>> connect_pulse() { return PulseServer::connect(); }

}  // namespace quorlen::audio_output
