#pragma once
// What the shell needs of the audio server to send the page's sound to the speakers the user
// chose: its outputs (sinks), its playback streams with the process that plays each, and a
// way to move a stream. The PulseAudio client is one implementation; tests use a fake.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlen::audio_output {

enum class AudioFailure {
  // There is no audio server to talk to (or it went away).
  no_server,
  // The output asked for is not there, or a stream did not end up on it.
  not_switched,
};

template <class T>
using AudioResult = std::expected<T, AudioFailure>;

struct Sink {
  std::uint32_t index = 0;
  // The server's name for the output: stable across restarts, the page's identifier.
  std::string name;
  std::string label;
};

struct PlaybackStream {
  std::uint32_t index = 0;
  // The process the stream says plays it; none when it does not say.
  std::optional<int> pid;
  std::uint32_t sink = 0;
};

class AudioServer {
 public:
  virtual ~AudioServer() = default;
  // False once the connection to the server is lost: a new one must be made.
  virtual bool connected() const = 0;
  virtual AudioResult<std::vector<Sink>> sinks() = 0;
  virtual AudioResult<std::vector<PlaybackStream>> streams() = 0;
  // The server's default output's name; empty when it has none.
  virtual AudioResult<std::string> default_sink() = 0;
  virtual AudioResult<void> move(std::uint32_t stream, const std::string& sink) = 0;
  // `on_new` is called on the server's own thread for each playback stream that starts;
  // from there only `move_soon` may be used, which does not wait for the server.
  virtual void watch(std::function<void(const PlaybackStream&)> on_new) = 0;
  virtual void move_soon(std::uint32_t stream, const std::string& sink) = 0;
};

}  // namespace quorlen::audio_output
