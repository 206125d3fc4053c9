#pragma once
// The audio server through libpulse (PulseAudio, or PipeWire's PulseAudio server), on a
// threaded main loop of its own: the calls below wait for the server's answer on the
// caller's thread; `watch` callbacks run on the loop's thread.
#include <memory>

#include "audio_output/audio_server.hpp"

namespace quorlen::audio_output {

AudioResult<std::unique_ptr<AudioServer>> connect_pulse();

}  // namespace quorlen::audio_output
