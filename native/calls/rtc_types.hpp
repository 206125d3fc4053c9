#pragma once
// The values the page and the calls exchange, as the page's peer connection names them.
#include <optional>
#include <string>
#include <vector>

namespace quorlen::calls {

enum class MediaKind { audio, video };
// How a sender's m-line is offered: "sendrecv" may be shared with the peer's own track of
// that kind (the microphone); "sendonly" carries this side's track alone.
enum class SendDirection { sendrecv, sendonly };
inline const char* kind_name(MediaKind kind) {
  return kind == MediaKind::audio ? "audio" : "video";
}

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

struct Configuration {
  std::vector<IceServer> ice_servers;
  unsigned candidate_pool_size = 0;
};

struct Description {
  std::string type;  // offer, answer, pranswer, rollback
  std::string sdp;
};

struct Candidate {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<unsigned> sdp_mline_index;
};

struct SenderParameters {
  std::optional<unsigned> max_bitrate;  // bits per second
  std::optional<double> max_framerate;
  std::optional<double> scale_resolution_down_by;
};

}  // namespace quorlen::calls
