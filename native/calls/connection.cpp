#define GST_USE_UNSTABLE_API 1
#include "calls/connection.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "calls/media_trace.hpp"
#include "calls/running_time.hpp"
#include "media_stream/stream_tokens.hpp"

namespace quorlen::calls {

using nlohmann::json;

// The pixel format of a frame message from its header and length: RGBA, or I420 with its
// planes packed back to back, which the page sends where the planes' rows need no padding
// (width a multiple of 8, even height) so that it is GStreamer's own layout. Null for neither.
static const char* sent_frame_format(std::size_t pixel_bytes, std::uint32_t w, std::uint32_t h) {
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  if (pixel_bytes == pixels * 4) return "RGBA";
  if (w % 8 == 0 && h % 2 == 0 && pixel_bytes == pixels + pixels / 2) return "I420";
  return nullptr;
}

// A video message that starts so is a VP8 frame the page encoded; no raw frame's width reads so.
constexpr std::array<std::uint8_t, 4> kEncodedTag{'V', 'P', '8', ' '};

// What the page writes to a sender's socket goes straight into the sender's source, from the
// listener's thread; the source changes when the pipeline is rebuilt.
struct SenderFeed {
  std::mutex mutex;
  GstElement* source = nullptr;  // a reference of its own
  GstElement* encoded = nullptr;  // video: the page's own VP8 frames; a reference of its own
  MediaKind kind = MediaKind::audio;
  bool active = true;
  bool started = false;
  GstClockTime first = 0;
  std::uint64_t samples = 0;  // audio: timestamps come from the count of samples
  std::uint32_t width = 0, height = 0;
  const char* format = nullptr;  // video: the caps' pixel format, a literal
  double max_framerate = 0;  // video: 0 for no cap
  GstClockTime last_frame = GST_CLOCK_TIME_NONE;

  void set_source(GstElement* element, GstElement* encoded_element = nullptr) {
    std::lock_guard lock(mutex);
    if (source) gst_object_unref(source);
    source = element ? GST_ELEMENT(gst_object_ref(element)) : nullptr;
    if (encoded) gst_object_unref(encoded);
    encoded = encoded_element ? GST_ELEMENT(gst_object_ref(encoded_element)) : nullptr;
    started = false;
    samples = 0;
    width = height = 0;
    format = nullptr;
    last_frame = GST_CLOCK_TIME_NONE;
  }
  ~SenderFeed() {
    if (source) gst_object_unref(source);
    if (encoded) gst_object_unref(encoded);
  }

  void push(std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex);
    if (!source || !active) return;
    GstBuffer* buffer = nullptr;
    if (kind == MediaKind::audio) {
      const std::size_t count = message.size() / 2;
      if (count == 0) return;
      if (!started) {
        // Audio that comes before the branch plays is dropped: webrtcbin would hold it anyway.
        const auto now = playing_running_time(source);
        if (!now) return;
        first = *now;
        started = true;
      }
      buffer = gst_buffer_new_allocate(nullptr, count * 2, nullptr);
      gst_buffer_fill(buffer, 0, message.data(), count * 2);
      GST_BUFFER_PTS(buffer) = first + gst_util_uint64_scale(samples, GST_SECOND, 48000);
      GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, 48000);
      if (trace::enabled()) {
        int peak = 0;
        for (std::size_t i = 0; i < count; ++i) {
          const auto sample = static_cast<std::int16_t>(message[2 * i] | message[2 * i + 1] << 8);
          peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        trace::line("pcm samples=" + std::to_string(count) + " pts=" +
                    std::to_string(GST_BUFFER_PTS(buffer)) + " peak=" + std::to_string(peak));
      }
      samples += count;
    } else if (message.size() > kEncodedTag.size() &&
               std::equal(kEncodedTag.begin(), kEncodedTag.end(), message.begin())) {
      // Frames the page encoded itself: each one counts (the next ones are coded against it),
      // so the page keeps to a frame-rate cap itself and none is dropped here.
      if (!encoded) return;
      const auto frame = message.subspan(kEncodedTag.size());
      buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
      gst_buffer_fill(buffer, 0, frame.data(), frame.size());
      // Before the branch plays, at its start.
      GST_BUFFER_PTS(buffer) = playing_running_time(encoded).value_or(0);
      gst_app_src_push_buffer(GST_APP_SRC(encoded), buffer);
      return;
    } else {
      if (message.size() < 8) return;
      auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(message[at]) |
               static_cast<std::uint32_t>(message[at + 1]) << 8 |
               static_cast<std::uint32_t>(message[at + 2]) << 16 |
               static_cast<std::uint32_t>(message[at + 3]) << 24;
      };
      const std::uint32_t w = u32(0), h = u32(4);
      if (w == 0 || h == 0 || w > 3840 || h > 2160) return;
      const char* pixels = sent_frame_format(message.size() - 8, w, h);
      if (!pixels) return;
      if (w != width || h != height || pixels != format) {
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, pixels, "width", G_TYPE_INT,
                                static_cast<int>(w), "height", G_TYPE_INT, static_cast<int>(h),
                                "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source), caps);
        gst_caps_unref(caps);
        width = w;
        height = h;
        format = pixels;
      }
      const auto playing = playing_running_time(source);
      if (!playing) return;
      const GstClockTime now = *playing;
      if (max_framerate > 0 && GST_CLOCK_TIME_IS_VALID(last_frame) &&
          now < last_frame + static_cast<GstClockTime>(0.9 * GST_SECOND / max_framerate))
        return;
      last_frame = now;
      buffer = gst_buffer_new_allocate(nullptr, message.size() - 8, nullptr);
      gst_buffer_fill(buffer, 0, message.data() + 8, message.size() - 8);
      GST_BUFFER_PTS(buffer) = now;
    }
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
  }
};

namespace {

// Whether the peer that wrote an m-line sends on it: not rejected (port 0 without
// "bundle-only", which max-bundle gives every m-line after the first), not "recvonly" or
// "inactive".
bool peer_sends_on(const GstSDPMedia* media) {
  bool bundled = false, silent = false;
  for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
    const char* key = gst_sdp_media_get_attribute(media, i)->key;
    if (std::strcmp(key, "bundle-only") == 0) bundled = true;
    if (std::strcmp(key, "recvonly") == 0 || std::strcmp(key, "inactive") == 0) silent = true;
  }
  return !silent && (gst_sdp_media_get_port(media) != 0 || bundled);
}

constexpr const char* kOpusCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2,minptime=(string)10,useinbandfec=(string)1";
constexpr const char* kVp8Caps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
    "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true";

const char* signaling_name(int state) {
  switch (state) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE:
      return "stable";
    case GST_WEBRTC_SIGNALING_STATE_CLOSED:
      return "closed";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER:
      return "have-local-offer";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER:
      return "have-remote-offer";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER:
      return "have-local-pranswer";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER:
      return "have-remote-pranswer";
  }
  return "stable";
}

const char* connection_name(int state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "new";
}

const char* ice_name(int state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "new";
}

// webrtcbin's promises answer on its own thread; the owner thread waits for the answer (an
// operation takes milliseconds, and nothing webrtcbin does waits for the owner thread). The
// wait has a bound all the same: a webrtcbin that never answers must not hold the owner
// thread, and with it every other connection, for good.
constexpr auto kReplyBound = std::chrono::seconds(10);

struct ReplySignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

struct Reply {
  std::shared_ptr<ReplySignal> signal = std::make_shared<ReplySignal>();
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise*, gpointer data) {
        auto& held = **static_cast<std::shared_ptr<ReplySignal>*>(data);
        {
          std::lock_guard lock(held.mutex);
          held.done = true;
        }
        held.changed.notify_all();
      },
      new std::shared_ptr<ReplySignal>(signal),
      [](gpointer data) { delete static_cast<std::shared_ptr<ReplySignal>*>(data); });
  bool timed_out = false;
  ~Reply() { gst_promise_unref(promise); }
  const GstStructure* wait() {
    {
      std::unique_lock lock(signal->mutex);
      timed_out = !signal->changed.wait_for(lock, kReplyBound, [&] { return signal->done; });
    }
    if (timed_out) {
      gst_promise_interrupt(promise);
      return nullptr;
    }
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
    return gst_promise_get_reply(promise);
  }
};

std::optional<std::string> reply_error(const GstStructure* reply) {
  if (!reply || !gst_structure_has_field(reply, "error")) return std::nullopt;
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string out(text ? text : "");
  g_free(text);
  return out;
}

const char* type_name(GstWebRTCSDPType type) {
  switch (type) {
    case GST_WEBRTC_SDP_TYPE_OFFER:
      return "offer";
    case GST_WEBRTC_SDP_TYPE_PRANSWER:
      return "pranswer";
    case GST_WEBRTC_SDP_TYPE_ANSWER:
      return "answer";
    case GST_WEBRTC_SDP_TYPE_ROLLBACK:
      return "rollback";
  }
  return "offer";
}

std::optional<GstWebRTCSDPType> type_of(const std::string& name) {
  if (name == "offer") return GST_WEBRTC_SDP_TYPE_OFFER;
  if (name == "answer") return GST_WEBRTC_SDP_TYPE_ANSWER;
  if (name == "pranswer") return GST_WEBRTC_SDP_TYPE_PRANSWER;
  if (name == "rollback") return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  return std::nullopt;
}

// "turn:host:port?transport=udp" with its user and password as webrtcbin takes it:
// "turn://user:password@host:port?transport=udp".
std::string escape_userinfo(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(escaped);
  g_free(escaped);
  return out;
}

GstPadProbeReturn drop_everything(GstPad*, GstPadProbeInfo*, gpointer) {
  return GST_PAD_PROBE_DROP;
}

struct SignalTarget {
  ConnectionHost* host;
  std::string id;
  std::uint64_t generation;
};

void post(SignalTarget* target, std::move_only_function<void(Connection&)> task) {
  target->host->post_to(target->id, target->generation, std::move(task));
}

void on_negotiation_needed_signal(GstElement*, gpointer data) {
  post(static_cast<SignalTarget*>(data), [](Connection& c) { c.on_negotiation_needed(); });
}

void on_ice_candidate_signal(GstElement*, guint mline, gchar* candidate, gpointer data) {
  post(static_cast<SignalTarget*>(data),
       [mline, text = std::string(candidate ? candidate : "")](Connection& c) mutable {
         c.on_ice_candidate(mline, std::move(text));
       });
}

void on_gathering_signal(GObject*, GParamSpec*, gpointer data) {
  post(static_cast<SignalTarget*>(data), [](Connection& c) { c.on_gathering_state(); });
}

void on_state_signal(GObject*, GParamSpec*, gpointer data) {
  post(static_cast<SignalTarget*>(data), [](Connection& c) { c.on_states(); });
}

// The page decodes a remote video track itself and can start only at a key frame, which a
// peer sends only when asked: any message the page writes on the track's socket asks the peer
// for one (upstream to webrtcbin's session, which sends the peer a picture loss request).
class KeyFrameAsk {
 public:
  explicit KeyFrameAsk(GstElement* sink) { g_weak_ref_init(&sink_, sink); }
  ~KeyFrameAsk() { g_weak_ref_clear(&sink_); }
  KeyFrameAsk(const KeyFrameAsk&) = delete;
  KeyFrameAsk& operator=(const KeyFrameAsk&) = delete;

  void send() {
    auto* sink = static_cast<GstElement*>(g_weak_ref_get(&sink_));
    if (!sink) return;
    GstStructure* ask = gst_structure_new("GstForceKeyUnit", "running-time", G_TYPE_UINT64,
                                          GST_CLOCK_TIME_NONE, "all-headers", G_TYPE_BOOLEAN,
                                          TRUE, "count", G_TYPE_UINT, 0u, nullptr);
    gst_element_send_event(sink, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, ask));
    gst_object_unref(sink);
  }

 private:
  GWeakRef sink_;
};

// A key frame asked of a sender whose frames the page encodes: one byte to the page.
GstPadProbeReturn on_key_frame_request(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  const GstStructure* structure = event ? gst_event_get_structure(event) : nullptr;
  if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM && structure &&
      gst_structure_has_name(structure, "GstForceKeyUnit"))
    if (auto endpoint = static_cast<std::weak_ptr<MediaEndpoint>*>(data)->lock())
      endpoint->send({1});
  return GST_PAD_PROBE_OK;
}

GstFlowReturn on_remote_sample(GstAppSink* sink, gpointer data) {
  auto& endpoint = *static_cast<std::shared_ptr<MediaEndpoint>*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && endpoint->connected() && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    std::vector<std::uint8_t> message;
    const GstStructure* caps = gst_sample_get_caps(sample)
                                   ? gst_caps_get_structure(gst_sample_get_caps(sample), 0)
                                   : nullptr;
    if (caps && gst_structure_has_name(caps, "video/x-raw")) {
      int width = 0, height = 0;
      gst_structure_get_int(caps, "width", &width);
      gst_structure_get_int(caps, "height", &height);
      message.resize(8);
      for (int i = 0; i < 4; ++i) {
        message[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
        message[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
      }
    }
    message.insert(message.end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    endpoint->send(std::move(message));
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void on_pad_added_signal(GstElement* webrtc, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto* target = static_cast<SignalTarget*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const gchar* media = caps && !gst_caps_is_empty(caps)
                           ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media")
                           : nullptr;
  const MediaKind kind =
      media && std::strcmp(media, "video") == 0 ? MediaKind::video : MediaKind::audio;
  if (caps) gst_caps_unref(caps);
  const char* description =
      kind == MediaKind::audio
          ? "queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,channels=1,rate=48000,layout=interleaved ! "
            "appsink name=sink sync=false max-buffers=50 drop=true"
          : "queue ! rtpvp8depay wait-for-keyframe=true request-keyframe=true ! "
            "appsink name=sink sync=false max-buffers=8 drop=true";
  GError* error = nullptr;
  GstElement* branch = gst_parse_bin_from_description(description, TRUE, &error);
  if (!branch) {
    if (error) g_error_free(error);
    return;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(branch), "sink");
  auto endpoint = kind == MediaKind::video
                      ? std::make_shared<MediaEndpoint>(
                            [ask = std::make_shared<KeyFrameAsk>(sink)](
                                std::span<const std::uint8_t>) { ask->send(); })
                      : std::make_shared<MediaEndpoint>();
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &on_remote_sample;
  gst_app_sink_set_callbacks(
      GST_APP_SINK(sink), &callbacks, new std::shared_ptr<MediaEndpoint>(endpoint),
      [](gpointer p) { delete static_cast<std::shared_ptr<MediaEndpoint>*>(p); });
  gst_object_unref(sink);
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  gst_bin_add(GST_BIN(pipeline), branch);
  gst_element_sync_state_with_parent(branch);
  GstPad* sink_pad = gst_element_get_static_pad(branch, "sink");
  gst_pad_link(pad, sink_pad);
  gst_object_unref(sink_pad);
  gst_object_unref(pipeline);
  // Neither the pad's number (remote pads in the order their media arrived) nor, under
  // BUNDLE, its transceiver (webrtcbin 1.22 gives the first one) tells the m-line whose msid
  // names the track's stream; the owner thread finds it from the SSRC.
  guint ssrc = 0;
  if (GstCaps* current = gst_pad_get_current_caps(pad)) {
    gst_structure_get_uint(gst_caps_get_structure(current, 0), "ssrc", &ssrc);
    gst_caps_unref(current);
  }
  gst_object_ref(branch);
  post(target, [ssrc, kind, endpoint, branch](Connection& c) mutable {
    c.on_remote_pad(c.remote_mline(ssrc, kind), kind, media_stream::random_token(),
                    std::move(endpoint), branch);
    gst_object_unref(branch);
  });
}

}  // namespace

std::string with_setup(const std::string& sdp, const std::string& role) {
  static const std::string setup = "a=setup:";
  std::string out = sdp;
  for (auto at = out.find(setup); at != std::string::npos; at = out.find(setup, at + 1)) {
    const auto from = at + setup.size();
    const auto end = out.find_first_of("\r\n", from);
    out.replace(from, (end == std::string::npos ? out.size() : end) - from, role);
  }
  return out;
}

std::string with_stream_ids(const std::string& sdp, const std::vector<SentTrack>& senders) {
  // webrtcbin 1.22 names no stream on its m-lines (at most an "a=ssrc:<ssrc> msid:" with its
  // own cname once media flowed); browsers group remote tracks by the m-line's
  // "a=msid:<stream> <track>", which must carry the page's own stream id. webrtcbin lays the
  // senders' m-lines out in the order the tracks were added, so each sending m-line of a kind
  // takes the next sender of that kind.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < sdp.size();) {
    std::size_t end = sdp.find('\n', at);
    if (end == std::string::npos) end = sdp.size();
    std::string line = sdp.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  std::size_t next_audio = 0, next_video = 0;
  auto next_of = [&](bool audio) -> const SentTrack* {
    std::size_t& next = audio ? next_audio : next_video;
    for (; next < senders.size(); ++next) {
      if ((senders[next].kind == MediaKind::audio) == audio) return &senders[next++];
    }
    return nullptr;
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    if (!lines[i].starts_with("m=")) {
      out += lines[i++] + "\r\n";
      continue;
    }
    std::size_t block_end = i + 1;
    while (block_end < lines.size() && !lines[block_end].starts_with("m=")) ++block_end;
    const bool audio = lines[i].starts_with("m=audio");
    const bool video = lines[i].starts_with("m=video");
    bool sending = false;
    for (std::size_t j = i; j < block_end; ++j)
      if (lines[j] == "a=sendrecv" || lines[j] == "a=sendonly") sending = true;
    const SentTrack* track = (audio || video) && sending ? next_of(audio) : nullptr;
    for (std::size_t j = i; j < block_end; ++j) {
      std::string line = lines[j];
      if (track && line.starts_with("a=msid:")) continue;
      if (track && line.starts_with("a=ssrc:")) {
        const auto msid = line.find(" msid:");
        if (msid != std::string::npos)
          line = line.substr(0, msid) + " msid:" + track->stream + " " + track->track;
      }
      out += line + "\r\n";
      if (track && (line == "a=sendrecv" || line == "a=sendonly"))
        out += "a=msid:" + track->stream + " " + track->track + "\r\n";
    }
    i = block_end;
  }
  return out;
}

Connection::Connection(std::string id, Configuration configuration, ConnectionHost host)
    : id_(std::move(id)), configuration_(std::move(configuration)), host_(std::move(host)) {}

Connection::~Connection() { close(); }

Result<void> Connection::start() { return build_pipeline(); }

Result<void> Connection::build_pipeline() {
  ++generation_;
  pipeline_ = gst_pipeline_new(nullptr);
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  if (!pipeline_ || !webrtc_) {
    if (pipeline_) gst_object_unref(pipeline_);
    if (webrtc_) gst_object_unref(webrtc_);
    pipeline_ = webrtc_ = nullptr;
    return fail(
        "Calls need GStreamer's webrtcbin (gstreamer1.0-plugins-bad and gstreamer1.0-nice).");
  }
  // Browsers bundle every track on one transport and multiplex RTCP with it.
  gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
  // The jitter buffers hold a packet only while one before it is missing; webrtcbin's 200 ms
  // wait for a lost packet stalls the received voice that long, where a browser conceals the
  // gap within a few tens of milliseconds.
  g_object_set(webrtc_, "latency", 50u, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  apply_ice_servers();
  auto connect = [&](const char* signal, GCallback callback) {
    g_signal_connect_data(
        webrtc_, signal, callback, new SignalTarget{&host_, id_, generation_},
        [](gpointer p, GClosure*) { delete static_cast<SignalTarget*>(p); }, GConnectFlags{});
  };
  connect("on-negotiation-needed", G_CALLBACK(&on_negotiation_needed_signal));
  connect("on-ice-candidate", G_CALLBACK(&on_ice_candidate_signal));
  connect("notify::ice-gathering-state", G_CALLBACK(&on_gathering_signal));
  connect("notify::signaling-state", G_CALLBACK(&on_state_signal));
  connect("notify::connection-state", G_CALLBACK(&on_state_signal));
  connect("notify::ice-connection-state", G_CALLBACK(&on_state_signal));
  connect("pad-added", G_CALLBACK(&on_pad_added_signal));
  for (auto& sender : senders_) {
    if (auto linked = link_sender(*sender); !linked) return linked;
  }
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return fail("The call's media pipeline could not start.");
  return {};
}

void Connection::destroy_pipeline() {
  if (!pipeline_) return;
  g_signal_handlers_disconnect_matched(webrtc_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(&on_pad_added_signal), nullptr);
  for (auto& sender : senders_) {
    sender->feed->set_source(nullptr);
    sender->branch = nullptr;
    sender->webrtc_pad = nullptr;
  }
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = webrtc_ = nullptr;
  for (auto& receiver : receivers_) {
    if (!receiver.media.empty()) host_.sockets.revoke(receiver.media);
    if (!closed_)
      host_.emit(
          {{"connection", id_}, {"type", "removetrack"}, {"track", {{"id", receiver.track}}}});
  }
  receivers_.clear();
}

Result<void> Connection::link_sender(Sender& sender) {
  const bool audio = sender.kind == MediaKind::audio;
  // The page's audio waits at most 60 ms for the encoder. webrtcbin holds a track's packets
  // until its m-line is negotiated (about a second as a call starts), and the audio that piled
  // up meanwhile went out at once when it let go: the peer's jitter buffer started a second
  // deep and took seconds to drain (measured in Chromium: the first onsets heard 650 ms late).
  // Older audio is dropped instead; it could not be heard in time anyway.
  const std::string description =
      audio ? std::string(
                  "appsrc name=source format=time is-live=true do-timestamp=false "
                  "caps=audio/x-raw,format=S16LE,channels=1,rate=48000,layout=interleaved ! "
                  "queue max-size-buffers=0 max-size-bytes=0 max-size-time=60000000 "
                  "leaky=downstream ! audioconvert ! audioresample ! "
                  "opusenc name=encoder frame-size=10 ! rtpopuspay pt=111 ! capsfilter name=rtp")
            // Raw frames are encoded here; frames the page encoded itself join them before
            // the payloader.
            : std::string(
                  "funnel name=join ! rtpvp8pay pt=96 picture-id-mode=15-bit ! "
                  "capsfilter name=rtp "
                  "appsrc name=source format=time is-live=true do-timestamp=false "
                  "max-bytes=67108864 leaky-type=downstream ! queue max-size-buffers=2 "
                  "leaky=downstream ! videoconvert ! vp8enc name=encoder deadline=1 cpu-used=8 "
                  "keyframe-max-dist=60 error-resilient=default end-usage=cbr ! join. "
                  "appsrc name=encoded format=time is-live=true do-timestamp=false "
                  "caps=video/x-vp8 max-bytes=16777216 ! join.");
  GError* error = nullptr;
  GstElement* branch = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  if (!branch) {
    std::string text = error ? error->message : "unknown";
    if (error) g_error_free(error);
    return fail("The track's encoder could not be made: " + text);
  }
  {
    GstElement* filter = gst_bin_get_by_name(GST_BIN(branch), "rtp");
    GstCaps* caps = gst_caps_from_string(audio ? kOpusCaps : kVp8Caps);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(filter);
  }
  gst_bin_add(GST_BIN(pipeline_), branch);
  GstPad* pad = gst_element_request_pad_simple(webrtc_, "sink_%u");
  GstPad* source_pad = gst_element_get_static_pad(branch, "src");
  const bool linked = pad && gst_pad_link(source_pad, pad) == GST_PAD_LINK_OK;
  if (audio) trace::rtp_at(source_pad, "payloaded");
  gst_object_unref(source_pad);
  if (!linked) return fail("The track could not be added to the connection.");
  // The codec is known before any media arrives, so an offer need not wait for caps.
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    GstCaps* caps = gst_caps_from_string(audio ? kOpusCaps : kVp8Caps);
    g_object_set(transceiver, "codec-preferences", caps, "direction",
                 sender.direction == SendDirection::sendonly
                     ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY
                     : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                 nullptr);
    gst_caps_unref(caps);
    gst_object_unref(transceiver);
  }
  sender.branch = branch;
  sender.webrtc_pad = pad;
  gst_object_unref(pad);  // the element keeps its request pad
  GstElement* source = gst_bin_get_by_name(GST_BIN(branch), "source");
  GstElement* encoded = gst_bin_get_by_name(GST_BIN(branch), "encoded");
  sender.feed->set_source(source, encoded);
  gst_object_unref(source);
  if (encoded) {
    // The peer's key frame requests reach the page, whose encoder makes the frames.
    GstPad* pad = gst_element_get_static_pad(encoded, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &on_key_frame_request,
                      new std::weak_ptr<MediaEndpoint>(sender.endpoint),
                      [](gpointer p) { delete static_cast<std::weak_ptr<MediaEndpoint>*>(p); });
    gst_object_unref(pad);
    gst_object_unref(encoded);
  }
  apply_parameters(sender);
  if (pipeline_ && GST_STATE(pipeline_) != GST_STATE_NULL)
    gst_element_sync_state_with_parent(branch);
  return {};
}

void Connection::apply_ice_servers() {
  g_object_set(webrtc_, "stun-server", nullptr, "turn-server", nullptr, nullptr);
  bool stun_set = false;
  for (const auto& server : configuration_.ice_servers) {
    for (const auto& url : server.urls) {
      const auto colon = url.find(':');
      if (colon == std::string::npos) continue;
      const std::string scheme = url.substr(0, colon);
      std::string rest = url.substr(colon + 1);
      if (rest.starts_with("//")) rest.erase(0, 2);
      if (scheme == "stun" && !stun_set) {
        const std::string uri = "stun://" + rest;
        g_object_set(webrtc_, "stun-server", uri.c_str(), nullptr);
        stun_set = true;
      } else if (scheme == "turn" || scheme == "turns") {
        const std::string uri = scheme + "://" + escape_userinfo(server.username) + ":" +
                                escape_userinfo(server.credential) + "@" + rest;
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", uri.c_str(), &added);
      }
    }
  }
}

void Connection::apply_parameters(Sender& sender) {
  if (!sender.branch) return;
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(sender.branch), "encoder");
  if (encoder) {
    if (sender.kind == MediaKind::audio) {
      const unsigned bitrate = sender.parameters.max_bitrate.value_or(0);
      // opusenc takes 4 kbit/s to 650 kbit/s; no cap leaves its own default.
      g_object_set(encoder, "bitrate",
                   bitrate == 0 ? 64000 : std::clamp<int>(static_cast<int>(bitrate), 4000, 650000),
                   nullptr);
    } else {
      const unsigned bitrate = sender.parameters.max_bitrate.value_or(0);
      g_object_set(encoder, "target-bitrate", bitrate == 0 ? 1500000 : static_cast<int>(bitrate),
                   nullptr);
    }
    gst_object_unref(encoder);
  }
  // The page's frames come at a variable rate; a cap drops those that come too soon.
  std::lock_guard lock(sender.feed->mutex);
  sender.feed->max_framerate = sender.parameters.max_framerate.value_or(0);
}

Result<json> Connection::add_track(MediaKind kind, std::string stream, SendDirection direction) {
  if (closed_) return fail("The connection is closed.");
  auto sender = std::make_unique<Sender>();
  sender->id = "sender-" + std::to_string(next_sender_++);
  sender->kind = kind;
  sender->direction = direction;
  sender->stream = std::move(stream);
  sender->track = media_stream::random_token();
  sender->feed = std::make_shared<SenderFeed>();
  sender->feed->kind = kind;
  sender->endpoint = std::make_shared<MediaEndpoint>(
      [feed = std::weak_ptr<SenderFeed>(sender->feed)](std::span<const std::uint8_t> message) {
        if (auto held = feed.lock()) held->push(message);
      });
  auto media = host_.sockets.issue(sender->endpoint);
  if (!media) return fail("The media listener could not be started.");
  sender->media = *media;
  if (auto linked = link_sender(*sender); !linked) return fail(linked.error());
  json answer{{"sender", sender->id}, {"media", sender->media}};
  senders_.push_back(std::move(sender));
  return answer;
}

Result<void> Connection::remove_track(const std::string& id) {
  if (closed_) return fail("The connection is closed.");
  const auto found =
      std::find_if(senders_.begin(), senders_.end(), [&](const auto& s) { return s->id == id; });
  if (found == senders_.end()) return fail("The connection has no sender " + id + ".");
  Sender& sender = **found;
  host_.sockets.revoke(sender.media);
  unlink_sender(sender);
  senders_.erase(found);
  if (page_signaling_state() == GST_WEBRTC_SIGNALING_STATE_STABLE)
    host_.emit({{"connection", id_}, {"type", "negotiationneeded"}});
  return {};
}

void Connection::unlink_sender(Sender& sender) {
  sender.feed->set_source(nullptr);
  if (!sender.branch) return;
  GstPad* source_pad = gst_element_get_static_pad(sender.branch, "src");
  // Stopping the branch waits for its streaming thread, and that thread can be held inside
  // webrtcbin's sink pad for as long as the pad's m-line is not negotiated (a renegotiation
  // in flight). Nothing more leaves the branch, and the pad is set flushing, which wakes a
  // held push with a flushing answer; the flush itself goes no further, so the transport
  // the other tracks share keeps running.
  gst_pad_add_probe(source_pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, &drop_everything, nullptr,
                    nullptr);
  if (sender.webrtc_pad) {
    gst_pad_add_probe(sender.webrtc_pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, &drop_everything, nullptr,
                      nullptr);
    gst_pad_send_event(sender.webrtc_pad, gst_event_new_flush_start());
    gst_pad_unlink(source_pad, sender.webrtc_pad);
  }
  gst_object_unref(source_pad);
  gst_element_set_state(sender.branch, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline_), sender.branch);
  sender.branch = nullptr;
  // webrtcbin 1.22 cannot drop a transceiver; its request pad stays and the m-line is
  // offered as receive-only from the next offer on.
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  if (sender.webrtc_pad) g_object_get(sender.webrtc_pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, nullptr);
    gst_object_unref(transceiver);
  }
  if (sender.webrtc_pad) gst_element_release_request_pad(webrtc_, sender.webrtc_pad);
  sender.webrtc_pad = nullptr;
}

void Connection::move_unsent_senders(const Description& answer) {
  // An m-line the peer opened for its own track alone ("sendonly") that webrtcbin gave to a
  // sender of ours (see `create_answer`) is answered "recvonly": our track would never be
  // sent on it, and webrtcbin refuses to change a negotiated direction later.
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(answer.sdp.c_str(), &message) != GST_SDP_OK) return;
  const guint count = gst_sdp_message_medias_len(message);
  std::vector<Sender*> unsent;
  for (auto& sender : senders_) {
    if (!sender->webrtc_pad) continue;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sender->webrtc_pad, "transceiver", &transceiver, nullptr);
    if (!transceiver) continue;
    guint mline = G_MAXUINT;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    gst_object_unref(transceiver);
    if (mline >= count) continue;
    const GstSDPMedia* media = gst_sdp_message_get_media(message, mline);
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
      const char* key = gst_sdp_media_get_attribute(media, i)->key;
      if (std::strcmp(key, "recvonly") == 0 || std::strcmp(key, "inactive") == 0) {
        unsent.push_back(sender.get());
        break;
      }
    }
  }
  gst_sdp_message_free(message);
  for (Sender* sender : unsent) {
    unlink_sender(*sender);
    if (auto linked = link_sender(*sender); !linked) continue;
    // Its new m-line comes after every other: the stream ids go on the sending m-lines in the
    // senders' order.
    const auto at = std::find_if(senders_.begin(), senders_.end(),
                                 [sender](const auto& s) { return s.get() == sender; });
    std::rotate(at, at + 1, senders_.end());
  }
}

Result<void> Connection::set_sender_active(const std::string& id, bool active) {
  for (auto& sender : senders_) {
    if (sender->id != id) continue;
    std::lock_guard lock(sender->feed->mutex);
    sender->feed->active = active;
    return {};
  }
  return fail("The connection has no sender " + id + ".");
}

Result<void> Connection::set_parameters(const std::string& id, const SenderParameters& parameters) {
  for (auto& sender : senders_) {
    if (sender->id != id) continue;
    sender->parameters = parameters;
    apply_parameters(*sender);
    return {};
  }
  return fail("The connection has no sender " + id + ".");
}

Result<Description> Connection::make_description(bool offer) {
  if (closed_) return fail("The connection is closed.");
  const char* signal = offer ? "create-offer" : "create-answer";
  const char* field = offer ? "offer" : "answer";
  if (!offer && signaling_state() != GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER)
    return fail("An answer needs a remote offer first.");
  prefer_codecs();
  // An offer asked for before the tracks' caps are settled can come back empty; it comes a
  // moment later.
  for (int attempt = 0; attempt < 40; ++attempt) {
    GstStructure* options = gst_structure_new_empty("options");
    if (offer && restart_ice_)
      gst_structure_set(options, "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
    Reply reply;
    g_signal_emit_by_name(webrtc_, signal, options, reply.promise);
    gst_structure_free(options);
    const GstStructure* answer = reply.wait();
    if (reply.timed_out) return fail(std::string("The ") + field + " could not be made in time.");
    if (answer && gst_structure_has_field(answer, field)) {
      GstWebRTCSessionDescription* description = nullptr;
      gst_structure_get(answer, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
      std::vector<SentTrack> sent;
      for (const auto& sender : senders_)
        sent.push_back({sender->kind, sender->stream, sender->track});
      Description out{field, with_stream_ids(sdp_text(description), sent)};
      gst_webrtc_session_description_free(description);
      // Once a call is up its DTLS roles stay. webrtcbin answers every "actpass" offer with
      // "active" and offers again with the role of its own last answer, also where this side
      // is the DTLS server (it offered first and was answered "active"). A browser refuses
      // either (its transport cannot change roles) and keeps its offer pending, so the track
      // it adds never arrives and the one it stops never ends; so every description after the
      // first says the role in force.
      if (const std::string role = dtls_role(); !role.empty()) out.sdp = with_setup(out.sdp, role);
      return out;
    }
    if (auto error = reply_error(answer); error && attempt > 2)
      return fail(std::string("The ") + field + " could not be made: " + *error);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return fail(std::string("The ") + field + " could not be made.");
}

void Connection::prefer_codecs() {
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
  if (!transceivers) return;
  for (guint i = 0; i < transceivers->len; ++i) {
    auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
    GstCaps* preferred = nullptr;
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "codec-preferences", &preferred, "kind", &kind, nullptr);
    if (preferred) {
      gst_caps_unref(preferred);
      continue;
    }
    if (kind != GST_WEBRTC_KIND_AUDIO && kind != GST_WEBRTC_KIND_VIDEO) continue;
    GstCaps* caps = gst_caps_from_string(kind == GST_WEBRTC_KIND_AUDIO ? kOpusCaps : kVp8Caps);
    g_object_set(transceiver, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  }
  g_array_unref(transceivers);
}

std::string Connection::dtls_role() const {
  const auto local = description_property("current-local-description");
  const auto remote = description_property("current-remote-description");
  if (!local || !remote) return {};
  const auto setup_of = [](const std::string& sdp) -> std::string {
    const auto at = sdp.find("a=setup:");
    if (at == std::string::npos) return {};
    const auto from = at + 8;
    return sdp.substr(from, sdp.find_first_of("\r\n", from) - from);
  };
  if (local->type == "answer") return setup_of(local->sdp);
  const std::string theirs = setup_of(remote->sdp);
  if (theirs == "active") return "passive";
  if (theirs == "passive") return "active";
  return {};
}

Result<Description> Connection::create_offer() { return make_description(true); }
Result<Description> Connection::create_answer() {
  // webrtcbin 1.22 answers an m-line the peer's offer opens with a transceiver of ours that no
  // negotiation has placed yet, if it has one of that kind (a camera started in the moment the
  // peer's camera offer came). A "sendonly" one would answer the peer's "sendonly" with
  // "inactive", and the peer's track would never arrive; taken as "sendrecv" for the answer it
  // answers "recvonly", and `move_unsent_senders` then gives our track an m-line of its own.
  std::vector<GstWebRTCRTPTransceiver*> unplaced;
  for (const auto& sender : senders_) {
    if (!sender->webrtc_pad || sender->direction != SendDirection::sendonly) continue;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sender->webrtc_pad, "transceiver", &transceiver, nullptr);
    if (!transceiver) continue;
    gchar* mid = nullptr;
    g_object_get(transceiver, "mid", &mid, nullptr);
    if (mid) {
      g_free(mid);
      gst_object_unref(transceiver);
      continue;
    }
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    unplaced.push_back(transceiver);
  }
  auto made = make_description(false);
  for (auto* transceiver : unplaced) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    gst_object_unref(transceiver);
  }
  return made;
}

// The SDP parsed, or null when it cannot be read; the caller frees it.
static GstSDPMessage* parsed_sdp(const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                   static_cast<guint>(sdp.size()), message) != GST_SDP_OK ||
      !sdp.starts_with("v=0")) {
    gst_sdp_message_free(message);
    return nullptr;
  }
  return message;
}

Result<void> Connection::apply_description(const Description& description, bool local) {
  const auto type = type_of(description.type);
  if (!type) return fail("A description's type is offer, answer, pranswer or rollback.");
  GstSDPMessage* message = parsed_sdp(description.sdp);
  if (!message) return fail("The session description could not be read.");
  GstWebRTCSessionDescription* value = gst_webrtc_session_description_new(*type, message);
  Reply reply;
  g_signal_emit_by_name(webrtc_, local ? "set-local-description" : "set-remote-description", value,
                        reply.promise);
  const GstStructure* answer = reply.wait();
  gst_webrtc_session_description_free(value);
  if (reply.timed_out)
    return fail(std::string("The ") + (local ? "local" : "remote") +
                " description was not taken in time.");
  if (auto error = reply_error(answer))
    return fail(std::string("The ") + (local ? "local" : "remote") +
                " description was refused: " + *error);
  if (local && *type == GST_WEBRTC_SDP_TYPE_OFFER) restart_ice_ = false;
  return {};
}

Result<Description> Connection::set_local_description(std::optional<Description> description) {
  if (closed_) return fail("The connection is closed.");
  if (description && description->type == "rollback") {
    if (auto rolled = rollback(); !rolled) return fail(rolled.error());
    report_signaling();
    return Description{"rollback", ""};
  }
  if (!description) {
    auto made = signaling_state() == GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER ? create_answer()
                                                                                  : create_offer();
    if (!made) return fail(made.error());
    description = std::move(*made);
  }
  // A renegotiation's offer waits for its answer outside webrtcbin (see `held_offer_`).
  // webrtcbin gathers nothing for it meanwhile: under max-bundle the transport in use
  // already has its candidates, and webrtcbin keeps its ICE credentials in such an offer.
  if (description->type == "offer" && has_remote_ &&
      signaling_state() == GST_WEBRTC_SIGNALING_STATE_STABLE) {
    GstSDPMessage* message = parsed_sdp(description->sdp);
    if (!message) return fail("The session description could not be read.");
    gst_sdp_message_free(message);
    held_offer_ = std::move(*description);
    restart_ice_ = false;
    report_signaling();
    return *held_offer_;
  }
  if (auto applied = apply_description(*description, true); !applied) return fail(applied.error());
  if (description->type == "answer") move_unsent_senders(*description);
  report_signaling();
  auto now = description_property("local-description");
  return now ? *now : *description;
}

Result<void> Connection::set_remote_description(const Description& description) {
  if (closed_) return fail("The connection is closed.");
  if (description.type == "rollback") {
    if (auto rolled = rollback(); !rolled) return rolled;
    report_signaling();
    return {};
  }
  // An offer that crosses our own: ours goes (the polite side's implicit rollback). A held
  // offer never reached webrtcbin, so the call stays up; an answer takes it in first.
  if (description.type == "offer" &&
      page_signaling_state() == GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER) {
    if (auto rolled = rollback(); !rolled) return rolled;
    report_signaling();
  } else if (held_offer_) {
    if (auto applied = apply_held_offer(); !applied) {
      report_signaling();
      return applied;
    }
  }
  if (auto applied = apply_description(description, false); !applied) return applied;
  has_remote_ = true;
  end_stopped_receivers(description);
  report_signaling();
  flush_held_candidates();
  return {};
}

Result<void> Connection::apply_held_offer() {
  const Description offer = std::move(*held_offer_);
  held_offer_.reset();
  return apply_description(offer, true);
}

Result<void> Connection::rollback() {
  if (held_offer_) {
    held_offer_.reset();
    return {};
  }
  const int state = signaling_state();
  if (state == GST_WEBRTC_SIGNALING_STATE_STABLE) return {};
  if (state != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER &&
      state != GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER)
    return fail("There is no offer to roll back.");
  // The pending offer is dropped with the webrtcbin that held it; the senders come back on a
  // new one, with their sockets unchanged. A connection that was already up starts again.
  destroy_pipeline();
  has_remote_ = false;
  held_.clear();
  if (auto built = build_pipeline(); !built) return built;
  return {};
}

Result<void> Connection::add_ice_candidate(std::optional<Candidate> candidate) {
  if (closed_) return fail("The connection is closed.");
  if (!candidate || candidate->candidate.empty()) return {};  // the end of the remote candidates
  if (!has_remote_) {
    held_.push_back(std::move(*candidate));
    return {};
  }
  unsigned mline = candidate->sdp_mline_index.value_or(0);
  if (!candidate->sdp_mline_index && candidate->sdp_mid) {
    // Find the m-line by its mid.
    auto remote = description_property("remote-description");
    GstSDPMessage* message = nullptr;
    if (remote && gst_sdp_message_new_from_text(remote->sdp.c_str(), &message) == GST_SDP_OK) {
      for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        const gchar* mid =
            gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message, i), "mid");
        if (mid && *candidate->sdp_mid == mid) mline = i;
      }
      gst_sdp_message_free(message);
    }
  }
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate->candidate.c_str());
  return {};
}

void Connection::end_stopped_receivers(const Description& remote) {
  // webrtcbin keeps a remote pad for good once media came on it; a peer that stops sending
  // (a camera or a screen share ended) says so only in its next description, with the
  // m-line's direction. The page ends the track then, as a browser does.
  GstSDPMessage* message = nullptr;
  if (receivers_.empty() ||
      gst_sdp_message_new_from_text(remote.sdp.c_str(), &message) != GST_SDP_OK)
    return;
  const guint count = gst_sdp_message_medias_len(message);
  std::vector<std::string> ended;
  std::erase_if(receivers_, [&](const Receiver& receiver) {
    if (receiver.mline < count && peer_sends_on(gst_sdp_message_get_media(message, receiver.mline)))
      return false;
    if (!receiver.media.empty()) host_.sockets.revoke(receiver.media);
    ended.push_back(receiver.track);
    return true;
  });
  gst_sdp_message_free(message);
  for (const auto& track : ended)
    host_.emit({{"connection", id_}, {"type", "removetrack"}, {"track", {{"id", track}}}});
}

void Connection::flush_held_candidates() {
  auto held = std::move(held_);
  held_.clear();
  for (auto& candidate : held) add_ice_candidate(std::move(candidate));
}

void Connection::restart_ice() {
  restart_ice_ = true;
  if (!closed_ && page_signaling_state() == GST_WEBRTC_SIGNALING_STATE_STABLE)
    host_.emit({{"connection", id_}, {"type", "negotiationneeded"}});
}

Result<void> Connection::set_configuration(Configuration configuration) {
  if (closed_) return fail("The connection is closed.");
  configuration_ = std::move(configuration);
  apply_ice_servers();
  return {};
}

int Connection::signaling_state() const {
  if (!webrtc_) return GST_WEBRTC_SIGNALING_STATE_CLOSED;
  GstWebRTCSignalingState state;
  g_object_get(webrtc_, "signaling-state", &state, nullptr);
  return state;
}

int Connection::page_signaling_state() const {
  return held_offer_ && webrtc_ ? GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER : signaling_state();
}

std::optional<Description> Connection::description_property(const char* name) const {
  if (!webrtc_) return std::nullopt;
  GstWebRTCSessionDescription* description = nullptr;
  g_object_get(webrtc_, name, &description, nullptr);
  if (!description) return std::nullopt;
  Description out{type_name(description->type), sdp_text(description)};
  gst_webrtc_session_description_free(description);
  return out;
}

json Connection::state() const {
  auto as_json = [](const std::optional<Description>& d) -> json {
    if (!d) return nullptr;
    return {{"type", d->type}, {"sdp", d->sdp}};
  };
  int connection = GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
  int ice = GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED;
  if (webrtc_ && !closed_) {
    GstWebRTCPeerConnectionState c;
    GstWebRTCICEConnectionState i;
    g_object_get(webrtc_, "connection-state", &c, "ice-connection-state", &i, nullptr);
    connection = c;
    ice = i;
  }
  return {{"signalingState", closed_ ? "closed" : signaling_name(page_signaling_state())},
          {"connectionState", connection_name(connection)},
          {"iceConnectionState", ice_name(ice)},
          {"localDescription",
           as_json(held_offer_ ? held_offer_ : description_property("local-description"))},
          {"remoteDescription", as_json(description_property("remote-description"))}};
}

void Connection::report_signaling() {
  if (closed_) return;
  const std::string now = signaling_name(page_signaling_state());
  if (now == reported_signaling_) return;
  reported_signaling_ = now;
  host_.emit({{"connection", id_}, {"type", "signalingstatechange"}, {"signalingState", now}});
}

void Connection::on_states() {
  report_signaling();
  if (!webrtc_ || closed_) return;
  GstWebRTCPeerConnectionState c;
  g_object_get(webrtc_, "connection-state", &c, nullptr);
  const std::string now = connection_name(c);
  if (now == reported_connection_) return;
  if (c == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) trace::network_sinks(GST_BIN(webrtc_));
  reported_connection_ = now;
  host_.emit({{"connection", id_}, {"type", "connectionstatechange"}, {"connectionState", now}});
}

void Connection::on_negotiation_needed() {
  // As in the page's own peer connections, the event only comes while stable; webrtcbin asks
  // again when it gets back there.
  if (closed_ || page_signaling_state() != GST_WEBRTC_SIGNALING_STATE_STABLE) return;
  host_.emit({{"connection", id_}, {"type", "negotiationneeded"}});
}

std::string Connection::mid_of(unsigned mline, bool local) const {
  auto description = description_property(local ? "local-description" : "remote-description");
  if (!description)
    description =
        description_property(local ? "pending-local-description" : "pending-remote-description");
  if (!description) return std::to_string(mline);
  GstSDPMessage* message = nullptr;
  std::string out = std::to_string(mline);
  if (gst_sdp_message_new_from_text(description->sdp.c_str(), &message) == GST_SDP_OK) {
    if (mline < gst_sdp_message_medias_len(message)) {
      const gchar* mid =
          gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message, mline), "mid");
      if (mid) out = mid;
    }
    gst_sdp_message_free(message);
  }
  return out;
}

std::vector<std::string> Connection::streams_of(unsigned mline) const {
  std::vector<std::string> out;
  auto description = description_property("remote-description");
  GstSDPMessage* message = nullptr;
  if (description &&
      gst_sdp_message_new_from_text(description->sdp.c_str(), &message) == GST_SDP_OK) {
    if (mline < gst_sdp_message_medias_len(message)) {
      const GstSDPMedia* media = gst_sdp_message_get_media(message, mline);
      for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
        if (std::strcmp(attribute->key, "msid") != 0 || !attribute->value) continue;
        std::string value = attribute->value;
        out.push_back(value.substr(0, value.find(' ')));
      }
      // A peer that names its stream only on its SSRC (as webrtcbin does).
      for (guint i = 0; out.empty() && i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
        if (std::strcmp(attribute->key, "ssrc") != 0 || !attribute->value) continue;
        const std::string value = attribute->value;
        const auto msid = value.find(" msid:");
        if (msid == std::string::npos) continue;
        const std::string ids = value.substr(msid + 6);
        out.push_back(ids.substr(0, ids.find(' ')));
      }
    }
    gst_sdp_message_free(message);
  }
  return out;
}

void Connection::on_ice_candidate(unsigned mline, std::string candidate) {
  if (closed_) return;
  host_.emit(
      {{"connection", id_},
       {"type", "icecandidate"},
       {"candidate",
        {{"candidate", candidate}, {"sdpMid", mid_of(mline, true)}, {"sdpMLineIndex", mline}}}});
}

void Connection::on_gathering_state() {
  if (closed_ || !webrtc_) return;
  GstWebRTCICEGatheringState state;
  g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
  if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
    host_.emit({{"connection", id_}, {"type", "icecandidate"}, {"candidate", nullptr}});
}

void Connection::on_remote_pad(unsigned mline, MediaKind kind, std::string track_id,
                               std::shared_ptr<MediaEndpoint> endpoint, GstElement*) {
  if (closed_) return;
  auto media = host_.sockets.issue(endpoint);
  if (!media) return;
  receivers_.push_back({track_id, kind, mline, *media, endpoint});
  auto streams = streams_of(mline);
  host_.emit({{"connection", id_},
              {"type", "track"},
              {"track", {{"id", track_id}, {"kind", kind_name(kind)}}},
              {"streams", streams},
              {"media", *media}});
}

unsigned Connection::remote_mline(unsigned ssrc, MediaKind kind) const {
  auto description = description_property("remote-description");
  GstSDPMessage* message = nullptr;
  if (!description ||
      gst_sdp_message_new_from_text(description->sdp.c_str(), &message) != GST_SDP_OK)
    return 0;
  const std::string named = std::to_string(ssrc) + " ";
  const char* wanted = kind == MediaKind::video ? "video" : "audio";
  std::optional<unsigned> by_ssrc, by_kind;
  for (guint i = 0; i < gst_sdp_message_medias_len(message) && !by_ssrc; ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(message, i);
    const bool sends = peer_sends_on(media);
    for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
      const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, j);
      if (ssrc != 0 && std::strcmp(attribute->key, "ssrc") == 0 && attribute->value &&
          std::string_view(attribute->value).starts_with(named))
        by_ssrc = i;
    }
    // A peer that names no SSRC: the first m-line of the kind it sends on that no track has yet.
    const bool taken = std::any_of(receivers_.begin(), receivers_.end(),
                                   [i](const Receiver& r) { return r.mline == i; });
    if (!by_kind && sends && !taken && std::strcmp(gst_sdp_media_get_media(media), wanted) == 0)
      by_kind = i;
  }
  gst_sdp_message_free(message);
  return by_ssrc.value_or(by_kind.value_or(0));
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  for (auto& sender : senders_) host_.sockets.revoke(sender->media);
  destroy_pipeline();
  senders_.clear();
  held_.clear();
  held_offer_.reset();
}

}  // namespace quorlen::calls
