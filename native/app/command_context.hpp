#pragma once
// What a command task receives from the native side: the shared AuthClient (`client` /
// `auth`), the application handle (`app`) and the runtime whose blocking pool it awaits.
#include <cassert>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/runtime.hpp"

namespace quorlen::auth {
class AuthClient;
}
namespace quorlen::calls {
class Calls;
}
namespace quorlen::audio_output {
class AudioOutputs;
}

namespace quorlen::app {

struct Services {
  auth::AuthClient* client = nullptr;
  AppHandle* app = nullptr;
  Runtime* runtime = nullptr;
  // The call connections; none where a program runs no calls.
  calls::Calls* calls = nullptr;
  // The speakers the page's sound plays on; none where a program routes no sound.
  audio_output::AudioOutputs* audio_outputs = nullptr;
};

class CommandContext {
 public:
  CommandContext(const Services& services, std::string_view command)
      : services_(services), command_(command) {}

  auth::AuthClient& client() const {
    assert(services_.client != nullptr);
    return *services_.client;
  }
  AppHandle& app() const {
    assert(services_.app != nullptr);
    return *services_.app;
  }
  Runtime& runtime() const {
    assert(services_.runtime != nullptr);
    return *services_.runtime;
  }
  calls::Calls& calls() const {
    assert(services_.calls != nullptr);
    return *services_.calls;
  }
  audio_output::AudioOutputs* audio_outputs() const { return services_.audio_outputs; }
  std::string_view command() const { return command_; }

  // Runs fn on the blocking pool and resumes this task on its worker.
  template <class F>
  auto blocking(F fn) const {
    return run_blocking(runtime().blocking(), std::move(fn));
  }

 private:
  Services services_;
  std::string_view command_;
};

}  // namespace quorlen::app
