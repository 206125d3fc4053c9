/*
 * Turns the JSON arguments of a call command into typed values, or into an error that names the
 * key and the command. Each reader looks its key up through one shared lookup, checks the JSON
 * type before converting, and returns at the first fault, so a caller gets either a complete value
 * or an error. The readers change nothing and can be called in any order. The object holds only a
 * view of the command name and a reference to the arguments, so both must outlive it.
 */
#include "calls/rtc_arguments.hpp"

#include <cmath>

#include "app/args.hpp"

namespace quorlen::calls {

using nlohmann::json;

std::unexpected<std::string> RtcArguments::bad(std::string_view key,
                                               std::string_view reason) const {
  return fail(app::invalid_args(key, command_, reason));
}

// Returns null only for an absent key; a key holding JSON null gives a pointer to that null value,
// so callers must decide separately what null means. Arguments that are not an object count as
// having no keys. The pointer refers into the caller's JSON.
const json* RtcArguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

Result<std::string> RtcArguments::text(std::string_view key) const {
  const json* value = find(key);
  if (!value)
    return bad(key,
               "command " + std::string(command_) + " missing required key " + std::string(key));
  // The type test must come first, because `get_ref` throws on a value that is not a string.
  if (!value->is_string() || value->get_ref<const std::string&>().empty())
    return bad(key, std::string(key) + " must be a non-empty string");
  return value->get<std::string>();
}

Result<bool> RtcArguments::flag(std::string_view key) const {
  const json* value = find(key);
  if (!value)
    return bad(key,
               "command " + std::string(command_) + " missing required key " + std::string(key));
  // There is no coercion: 1 and "true" are refused.
  if (!value->is_boolean()) return bad(key, std::string(key) + " must be true or false");
  return value->get<bool>();
}

Result<MediaKind> RtcArguments::kind(std::string_view key) const {
  auto name = text(key);
  // The error from `text` passes through unchanged, so a missing or empty kind keeps its own
  // sentence.
  if (!name) return std::unexpected(name.error());
  if (*name == "audio") return MediaKind::audio;
  if (*name == "video") return MediaKind::video;
  return bad(key, std::string(key) + " must be \"audio\" or \"video\"");
}

Result<SendDirection> RtcArguments::direction(std::string_view key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return SendDirection::sendrecv;
  if (value->is_string() && *value == "sendrecv") return SendDirection::sendrecv;
  if (value->is_string() && *value == "sendonly") return SendDirection::sendonly;
  return bad(key, std::string(key) + " must be \"sendrecv\" or \"sendonly\"");
}

// Absent or null gives the defaults: no ICE servers and a pool size of 0. One faulty server
// refuses the whole configuration rather than being skipped.
Result<Configuration> RtcArguments::configuration(std::string_view key) const {
  Configuration out;
  const json* value = find(key);
  if (!value || value->is_null()) return out;
  if (!value->is_object()) return bad(key, std::string(key) + " must be an object");
  // `contains` has to come before `[]`, since indexing a const JSON object with a missing key is
  // undefined behaviour in nlohmann::json.
  if (value->contains("iceServers") && !(*value)["iceServers"].is_null()) {
    const json& servers = (*value)["iceServers"];
    if (!servers.is_array()) return bad(key, "iceServers must be a list");
    for (const json& server : servers) {
      if (!server.is_object() || !server.contains("urls"))
        return bad(key, "each ICE server must be an object with urls");
      IceServer entry;
      const json& urls = server["urls"];
      // A single string and a list end up in the same vector, so the scheme check below covers
      // both forms.
      if (urls.is_string()) {
        entry.urls.push_back(urls.get<std::string>());
      } else if (urls.is_array()) {
        for (const json& url : urls) {
          if (!url.is_string()) return bad(key, "an ICE server's urls must be strings");
          entry.urls.push_back(url.get<std::string>());
        }
      } else {
        return bad(key, "an ICE server's urls must be a string or a list of strings");
      }
      for (const auto& url : entry.urls) {
        if (!url.starts_with("stun:") && !url.starts_with("turn:") && !url.starts_with("turns:"))
          return bad(key, "an ICE server's url must start with stun:, turn: or turns:");
      }
      if (server.contains("username")) {
        if (!server["username"].is_string())
          return bad(key, "an ICE server's username must be a string");
        entry.username = server["username"].get<std::string>();
      }
      if (server.contains("credential")) {
        if (!server["credential"].is_string())
          return bad(key, "an ICE server's credential must be a string");
        entry.credential = server["credential"].get<std::string>();
      }
      out.ice_servers.push_back(std::move(entry));
    }
  }
  if (value->contains("iceCandidatePoolSize") && !(*value)["iceCandidatePoolSize"].is_null()) {
    const json& pool = (*value)["iceCandidatePoolSize"];
    // The range is checked at 64 bits before narrowing: 4294967296 converted straight to a 32-bit
    // unsigned would become 0 and pass. Negative and fractional numbers fail the unsigned test.
    if (!pool.is_number_unsigned() || pool.get<std::uint64_t>() > 255)
      return bad(key, "iceCandidatePoolSize must be a whole number from 0 to 255");
    out.candidate_pool_size = pool.get<unsigned>();
  }
  return out;
}

Result<std::optional<Description>> RtcArguments::description(std::string_view key,
                                                             bool required) const {
  const json* value = find(key);
  // Null is treated like an absent key: an error when required, otherwise a successful result
  // holding an empty optional.
  if (!value || value->is_null()) {
    if (required)
      return bad(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
    return std::optional<Description>{};
  }
  if (!value->is_object() || !value->contains("type") || !(*value)["type"].is_string())
    return bad(key, std::string(key) + " must be an object with a type");
  Description out{(*value)["type"].get<std::string>(), ""};
  if (out.type != "offer" && out.type != "answer" && out.type != "pranswer" &&
      out.type != "rollback")
    return bad(key, "a description's type must be offer, answer, pranswer or rollback");
  if (value->contains("sdp") && !(*value)["sdp"].is_null()) {
    if (!(*value)["sdp"].is_string()) return bad(key, "a description's sdp must be a string");
    out.sdp = (*value)["sdp"].get<std::string>();
  }
  // A null or missing `sdp` has left the string empty by now, so this one test covers all three
  // cases. A rollback carries no session of its own and may go without.
  if (out.type != "rollback" && out.sdp.empty())
    return bad(key, "an " + out.type + " needs its sdp");
  return std::optional<Description>(std::move(out));
}

Result<std::optional<Candidate>> RtcArguments::candidate(std::string_view key) const {
  const json* value = find(key);
  // Success with an empty optional is the end-of-candidates signal, so callers must tell it apart
  // from a candidate whose line is an empty string.
  if (!value || value->is_null()) return std::optional<Candidate>{};
  if (!value->is_object() || !value->contains("candidate") || !(*value)["candidate"].is_string())
    return bad(key, std::string(key) + " must be an object with a candidate line, or null");
  Candidate out;
  out.candidate = (*value)["candidate"].get<std::string>();
  // A line break would let one candidate string carry further lines.
  if (out.candidate.find_first_of("\r\n") != std::string::npos)
    return bad(key, "a candidate is one line");
  if (value->contains("sdpMid") && !(*value)["sdpMid"].is_null()) {
    if (!(*value)["sdpMid"].is_string()) return bad(key, "sdpMid must be a string or null");
    out.sdp_mid = (*value)["sdpMid"].get<std::string>();
  }
  if (value->contains("sdpMLineIndex") && !(*value)["sdpMLineIndex"].is_null()) {
    const json& index = (*value)["sdpMLineIndex"];
    if (!index.is_number_unsigned() || index.get<std::uint64_t>() > 1024)
      return bad(key, "sdpMLineIndex must be a whole number or null");
    out.sdp_mline_index = index.get<unsigned>();
  }
  // These test presence, not value, so index 0 is enough to place a candidate. An empty candidate
  // line is accepted with neither field.
  if (!out.candidate.empty() && !out.sdp_mid && !out.sdp_mline_index)
    return bad(key, "a candidate needs sdpMid or sdpMLineIndex");
  return std::optional<Candidate>(std::move(out));
}

// Reads only the first encoding. Missing `encodings` or an empty list succeeds with every limit
// unset, but a null argument is refused, unlike in `configuration`.
Result<SenderParameters> RtcArguments::parameters(std::string_view key) const {
  SenderParameters out;
  const json* value = find(key);
  if (!value)
    return bad(key,
               "command " + std::string(command_) + " missing required key " + std::string(key));
  if (!value->is_object()) return bad(key, std::string(key) + " must be an object");
  if (!value->contains("encodings")) return out;
  const json& encodings = (*value)["encodings"];
  if (!encodings.is_array()) return bad(key, "encodings must be a list");
  if (encodings.empty()) return out;
  const json& first = encodings[0];
  if (!first.is_object()) return bad(key, "an encoding must be an object");
  // The outer result carries a fault and the inner optional tells absent or null from a given
  // number. Both bounds are inclusive.
  auto number = [&](const char* name, double low, double high) -> Result<std::optional<double>> {
    if (!first.contains(name) || first[name].is_null()) return std::optional<double>{};
    if (!first[name].is_number()) return bad(key, std::string(name) + " must be a number");
    const double n = first[name].get<double>();
    // NaN compares false with both bounds, so the range tests alone would let it through.
    if (!std::isfinite(n) || n < low || n > high)
      return bad(key, std::string(name) + " is out of range");
    return std::optional<double>(n);
  };
  auto bitrate = number("maxBitrate", 0, 1e9);
  if (!bitrate) return std::unexpected(bitrate.error());
  auto framerate = number("maxFramerate", 0, 1000);
  if (!framerate) return std::unexpected(framerate.error());
  // The lower bound of 1 permits only keeping or shrinking the picture: 2 is accepted, 0.5 is
  // refused.
  auto scale = number("scaleResolutionDownBy", 1, 1000);
  if (!scale) return std::unexpected(scale.error());
  // The first `*` opens the result, the second the optional. The cast drops any fraction, so
  // 1500000.7 becomes 1500000, and the 1e9 ceiling keeps the value within a 32-bit unsigned.
  if (*bitrate) out.max_bitrate = static_cast<unsigned>(**bitrate);
  out.max_framerate = *framerate;
  out.scale_resolution_down_by = *scale;
  return out;
}

}  // namespace quorlen::calls
