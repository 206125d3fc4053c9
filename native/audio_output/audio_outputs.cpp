#include "audio_output/audio_outputs.hpp"

#include <algorithm>

namespace quorlen::audio_output {

std::vector<std::uint32_t> streams_to_move(std::span<const PlaybackStream> streams,
                                           std::uint32_t target, const OwnProcess& own) {
  std::vector<std::uint32_t> moving;
  for (const auto& stream : streams)
    if (stream.sink != target && stream.pid && own(*stream.pid)) moving.push_back(stream.index);
  return moving;
}

AudioOutputs::AudioOutputs(Connect connect, OwnProcess own)
    : connect_(std::move(connect)), own_(std::move(own)) {}

AudioOutputs::~AudioOutputs() {
  std::lock_guard lock(commands_);
  server_.reset();
}

AudioResult<AudioServer*> AudioOutputs::server() {
  if (server_ && server_->connected()) return server_.get();
  server_.reset();
  auto made = connect_();
  if (!made) return std::unexpected(made.error());
  server_ = std::move(*made);
  // The callback holds this connection, not `server_`, which a reconnection replaces while
  // the old connection's thread may still be calling.
  AudioServer* audio = server_.get();
  audio->watch([this, audio](const PlaybackStream& stream) { placed(*audio, stream); });
  return server_.get();
}

void AudioOutputs::placed(AudioServer& audio, const PlaybackStream& stream) {
  std::string chosen;
  std::uint32_t index = 0;
  {
    std::lock_guard lock(choice_mutex_);
    chosen = chosen_;
    index = chosen_index_;
  }
  // Without a choice a new stream already goes where the server sends it.
  if (chosen.empty()) return;
  const PlaybackStream one[] = {stream};
  if (streams_to_move(one, index, own_).empty()) return;
  audio.move_soon(stream.index, chosen);
}

AudioResult<std::vector<Sink>> AudioOutputs::list() {
  std::lock_guard lock(commands_);
  auto connected = server();
  if (!connected) return std::unexpected(connected.error());
  return (*connected)->sinks();
}

AudioResult<std::string> AudioOutputs::route(const std::string& id) {
  std::lock_guard lock(commands_);
  auto connected = server();
  if (!connected) return std::unexpected(connected.error());
  AudioServer& audio = **connected;
  auto sinks = audio.sinks();
  if (!sinks) return std::unexpected(sinks.error());
  std::string target_name = id;
  if (id.empty()) {
    auto fallback = audio.default_sink();
    if (!fallback) return std::unexpected(fallback.error());
    target_name = *fallback;
  }
  const auto target = std::ranges::find(*sinks, target_name, &Sink::name);
  if (target == sinks->end()) {
    // No default output at all: nothing plays anywhere, so nothing is to be moved.
    if (id.empty()) {
      std::lock_guard choice(choice_mutex_);
      chosen_.clear();
      return std::string();
    }
    return std::unexpected(AudioFailure::not_switched);
  }
  // The choice is set before the moves, so a stream that starts meanwhile follows it too.
  {
    std::lock_guard choice(choice_mutex_);
    chosen_ = id;
    chosen_index_ = target->index;
  }
  auto streams = audio.streams();
  if (!streams) return std::unexpected(streams.error());
  for (const auto index : streams_to_move(*streams, target->index, own_)) {
    auto moved = audio.move(index, target->name);
    // A stream that ended meanwhile needs no move; one still there must be checked below.
    (void)moved;
  }
  // Each of this client's streams must now play on the output asked for.
  auto after = audio.streams();
  if (!after) return std::unexpected(after.error());
  if (!streams_to_move(*after, target->index, own_).empty())
    return std::unexpected(AudioFailure::not_switched);
  return id;
}

}  // namespace quorlen::audio_output
