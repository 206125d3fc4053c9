#pragma once
// The speakers the page's sound plays on. The web view has no output choice of its own, so
// the shell, a client of the audio server, lists the outputs for the page and moves the
// playback streams of its own processes to the one chosen, and every new one while that
// choice stands. The empty choice sends them back to the server's default output.
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio_output/audio_server.hpp"
#include "audio_output/own_processes.hpp"

namespace quorlen::audio_output {

// Makes a connection to the audio server; no_server when there is none.
using Connect = std::function<AudioResult<std::unique_ptr<AudioServer>>()>;

// The streams among `streams` that belong to this client and do not play on `target`.
std::vector<std::uint32_t> streams_to_move(std::span<const PlaybackStream> streams,
                                           std::uint32_t target, const OwnProcess& own);

class AudioOutputs {
 public:
  AudioOutputs(Connect connect, OwnProcess own);
  ~AudioOutputs();
  AudioOutputs(const AudioOutputs&) = delete;
  AudioOutputs& operator=(const AudioOutputs&) = delete;

  AudioResult<std::vector<Sink>> list();
  // Routes this client's sound to the output named `id` (empty: the server's default) and
  // answers the name routed to.
  AudioResult<std::string> route(const std::string& id);

 private:
  AudioResult<AudioServer*> server();
  void placed(AudioServer& audio, const PlaybackStream& stream);

  Connect connect_;
  OwnProcess own_;
  // Held by each command for its whole exchange with the server; never by the server's
  // thread, which must stay free to answer.
  std::mutex commands_;
  std::unique_ptr<AudioServer> server_;
  // The choice new streams follow, read on the server's thread.
  std::mutex choice_mutex_;
  std::string chosen_;
  std::uint32_t chosen_index_ = 0;
};

}  // namespace quorlen::audio_output
