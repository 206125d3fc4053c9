/*
 * Parses reply bodies and words the type errors of the decoders. A parser callback follows the
 * open containers and notes, by path, each object that repeats a key, since the parsed value
 * cannot show it. RepeatedKeysScope then turns those paths into addresses inside the finished
 * value and links itself into a per-thread chain, which `repeated_keys_of` searches while records
 * are decoded.
 */
#include "records/decode.hpp"

#include <algorithm>
#include <set>

#include "records/json_depth.hpp"

namespace quorlen::records {

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float: {
      std::string text = value.dump();
      // Keeps a float distinguishable from an integer in the message when its text has neither
      // point nor exponent.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

namespace {

thread_local const RepeatedKeysScope* t_scope = nullptr;

// Where the parser stands: one frame per open object or array.
struct Frame {
  bool in_array = false;
  std::set<std::string> keys;
  std::vector<std::string> repeated;
  std::string key;
  // Position of the element being read or awaited; it moves on only once that element is complete.
  std::size_t index = 0;
};

}  // namespace

std::optional<ReplyBody> parse_reply_body(std::string_view body) {
  if (!json_depth_within(body)) return std::nullopt;
  ReplyBody out;
  std::vector<Frame> frames;
  std::vector<JsonStep> path;
  const auto element_done = [&frames] {
    if (!frames.empty() && frames.back().in_array) ++frames.back().index;
  };
  const auto enter = [&](bool in_array) {
    if (!frames.empty()) {
      const Frame& parent = frames.back();
      // The step comes from the parent's current key or index, so it must be taken before the
      // child frame is pushed. In `{"a":[1,{"b":1,"b":2}]}` the inner object gets the path `a`, 1.
      path.push_back(
          JsonStep{parent.in_array ? std::string() : parent.key, parent.index, parent.in_array});
    }
    frames.push_back(Frame{in_array});
  };
  const auto leave = [&] {
    if (frames.empty()) return;
    // Recorded while `path` still leads to the closing container. The root has no step, so `path`
    // stays one shorter than `frames`.
    if (!frames.back().repeated.empty())
      out.repeated.emplace_back(path, std::move(frames.back().repeated));
    frames.pop_back();
    if (!path.empty() && !frames.empty()) path.pop_back();
    element_done();
  };
  json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        enter(false);
        break;
      case json::parse_event_t::array_start:
        enter(true);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        leave();
        break;
      case json::parse_event_t::key: {
        Frame& frame = frames.back();
        frame.key = parsed.get<std::string>();
        // A key seen three times is still listed once.
        if (!frame.keys.insert(frame.key).second &&
            std::find(frame.repeated.begin(), frame.repeated.end(), frame.key) ==
                frame.repeated.end())
          frame.repeated.push_back(frame.key);
        break;
      }
      case json::parse_event_t::value:
        element_done();
        break;
    }
    return true;
  };
  try {
    out.value = json::parse(body.begin(), body.end(), track, /*allow_exceptions=*/true,
                            /*ignore_comments=*/false);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return out;
}

std::optional<json> parse_free_reply_body(std::string_view body) {
  if (!json_depth_within(body)) return std::nullopt;
  json value = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  // Failure comes back as a discarded value, which differs from JSON null: the body `null`
  // succeeds.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

RepeatedKeysScope::RepeatedKeysScope(const ReplyBody& body) : previous_(t_scope) {
  for (const auto& [steps, keys] : body.repeated) {
    const json* at = &body.value;
    for (const JsonStep& step : steps) {
      // A path can lead nowhere because a later value replaced the one it was recorded in:
      // `{"a":[{"x":1,"x":2}],"a":3}` notes `a`, 0, yet `a` is now 3. Checking first also matters
      // because const `operator[]` must not be given a missing key.
      if (step.in_array ? !at->is_array() || step.index >= at->size()
                        : !at->is_object() || !at->contains(step.key)) {
        at = nullptr;
        break;
      }
      at = step.in_array ? &(*at)[step.index] : &(*at)[step.key];
    }
    if (at != nullptr) objects_.emplace_back(at, &keys);
  }
  // Linked last, so lookups see a complete list.
  t_scope = this;
}

RepeatedKeysScope::~RepeatedKeysScope() {
  // Scopes on one thread must end in reverse order of creation, or the chain would point to a dead
  // scope.
  t_scope = static_cast<const RepeatedKeysScope*>(previous_);
}

const std::vector<std::string>* repeated_keys_of(const json& object) {
  for (const RepeatedKeysScope* scope = t_scope; scope != nullptr;
       scope = static_cast<const RepeatedKeysScope*>(scope->previous_)) {
    // Matches by address, not by content, so a copy of the object finds nothing.
    for (const auto& [at, keys] : scope->objects_)
      if (at == &object) return keys;
  }
  return nullptr;
}

}  // namespace quorlen::records
