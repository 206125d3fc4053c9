// Two connections in one process, driven through the commands as the page drives them, with
// the offers, answers and candidates carried by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "calls/calls.hpp"
#include "calls/tests/ws_client.hpp"
#include "media_stream/stream_server.hpp"

namespace quorlen::calls {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Rig {
 public:
  Rig() {
    streams.set_upgrade([this](auto& socket, std::string_view head, std::string rest) {
      return sockets.take(socket, head, std::move(rest));
    });
    calls.set_event_sink([this](const json& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      seen_.push_back(event);
      changed_.notify_all();
    });
  }
  ~Rig() { calls.stop(); }

  app::CommandResult call(const std::string& name, json args) {
    std::promise<app::CommandResult> settled;
    auto future = settled.get_future();
    dispatcher.dispatch_or_reject({name, std::move(args)}, [&settled](app::CommandResult r) {
      settled.set_value(std::move(r));
    });
    return future.get();
  }
  json ok(const std::string& name, json args) {
    auto result = call(name, args);
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
    return result ? *result : json();
  }

  // Hands each connection's candidates to its peer until `done` holds or the time is up.
  bool pump(const std::map<std::string, std::string>& peer_of, const std::function<bool()>& done,
            std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::deque<json> batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20ms, [&] { return !events_.empty(); });
        batch.swap(events_);
      }
      for (const auto& event : batch) {
        if (event["type"] == "icecandidate" && !event["candidate"].is_null()) {
          const auto peer = peer_of.find(event["connection"].get<std::string>());
          if (peer != peer_of.end())
            call("voice_rtc_add_ice_candidate",
                 {{"connection", peer->second}, {"candidate", event["candidate"]}});
        }
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }

  std::vector<json> seen(const std::string& connection, const std::string& type) {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& event : seen_)
      if (event["connection"] == connection && event["type"] == type) out.push_back(event);
    return out;
  }
  std::string state(const std::string& connection, const char* field) {
    auto answer = call("voice_rtc_state", {{"connection", connection}});
    return answer ? (*answer)[field].get<std::string>() : "gone";
  }

  app::Runtime runtime;
  media_stream::StreamServer streams{runtime.workers()};
  MediaSockets sockets{[this]() -> std::optional<std::uint16_t> {
    auto port = streams.port();
    return port ? std::optional(*port) : std::nullopt;
  }};
  Calls calls{sockets};
  app::Dispatcher dispatcher{app::build_command_table(),
                             app::Services{nullptr, nullptr, &runtime, &calls}};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<json> events_;
  std::vector<json> seen_;
};

std::string open_connection(Rig& rig) {
  return rig.ok("voice_rtc_open",
                {{"configuration", {{"iceServers", json::array()}}}})["connection"];
}

// A track added on an m-line of its own that carries it one way, as the page adds cameras and
// screen shares.
json add_sendonly(Rig& rig, const std::string& connection, const char* kind, const char* stream) {
  return rig.ok("voice_rtc_add_track",
                {{"connection", connection}, {"kind", kind}, {"stream", stream}, {"direction", "sendonly"}});
}

// offerer → answerer through the commands, with the browser's implicit descriptions.
void negotiate(Rig& rig, const std::string& offerer, const std::string& answerer) {
  const json offer = rig.ok("voice_rtc_set_local_description", {{"connection", offerer}});
  ASSERT_EQ(offer["type"], "offer");
  rig.ok("voice_rtc_set_remote_description", {{"connection", answerer}, {"description", offer}});
  const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", answerer}});
  ASSERT_EQ(answer["type"], "answer");
  rig.ok("voice_rtc_set_remote_description", {{"connection", offerer}, {"description", answer}});
}

// Two connections with `a` sending the tracks given as {kind, stream}, negotiated; `connected`
// says whether `b` came to "connected". The senders are add_track's answers, in that order.
struct Call {
  std::string a, b;
  std::vector<json> senders;
  bool connected = false;
};

Call connected_call(Rig& rig, std::initializer_list<std::pair<const char*, const char*>> tracks) {
  Call call{open_connection(rig), open_connection(rig), {}};
  for (const auto& [kind, stream] : tracks)
    call.senders.push_back(rig.ok("voice_rtc_add_track",
                                  {{"connection", call.a}, {"kind", kind}, {"stream", stream}}));
  negotiate(rig, call.a, call.b);
  call.connected = rig.pump({{call.a, call.b}, {call.b, call.a}}, [&] {
    return rig.state(call.b, "connectionState") == "connected";
  });
  return call;
}

std::vector<std::uint8_t> tone_chunk(std::uint64_t& sample, std::size_t count, double frequency) {
  std::vector<std::uint8_t> out(count * 2);
  for (std::size_t i = 0; i < count; ++i, ++sample) {
    const auto value =
        static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * frequency * sample / 48000.0));
    out[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
  }
  return out;
}

// Writes a 440 Hz tone in 20 ms messages, at the pace a page's capture gives it.
std::jthread play_tone(const std::string& media) {
  return std::jthread([media](std::stop_token stop) {
    testing::WsClient writer(media);
    std::uint64_t sample = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
      writer.send(tone_chunk(sample, 960, 440));
      next += 20ms;
      std::this_thread::sleep_until(next);
    }
  });
}

// Writes 320×240 red RGBA frames at 15 fps, as a page's camera outlet does.
std::vector<std::uint8_t> red_rgba();

std::jthread play_frames(const std::string& media, std::vector<std::uint8_t> frame = red_rgba()) {
  return std::jthread([media, frame = std::move(frame)](std::stop_token stop) {
    testing::WsClient writer(media);
    while (!stop.stop_requested()) {
      writer.send(frame);
      std::this_thread::sleep_for(66ms);
    }
  });
}

// Cuts `reader` after `limit` unless the returned thread is ended first: a read that nothing
// answers ends instead of holding the test.
std::jthread cut_after(testing::WsClient& reader, std::chrono::seconds limit) {
  return std::jthread([&reader, limit](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock lock(m);
    if (!wake.wait_for(lock, stop, limit, [] { return false; })) reader.cut();
  });
}

// The first message on a remote track's socket within `limit`, if any.
std::optional<std::vector<std::uint8_t>> first_message(const std::string& media,
                                                       std::chrono::seconds limit = 10s) {
  testing::WsClient reader(media);
  const auto watchdog = cut_after(reader, limit);
  return reader.receive();
}

// The `track` event of the camera sent in `stream` as it arrives at `to` within 10 s (its
// track and its media socket), or an empty object.
json arrived_camera(Rig& rig, const std::map<std::string, std::string>& peers, const std::string& to,
                    const std::string& stream) {
  json camera = json::object();
  rig.pump(
      peers,
      [&] {
        for (const auto& event : rig.seen(to, "track"))
          if (event["track"]["kind"] == "video" && event["streams"] == json::array({stream})) camera = event;
        return camera.contains("media");
      },
      10s);
  return camera;
}

struct Heard {
  double rms = 0;
  double frequency = 0;
};

// Reads a second of decoded audio (after the decoder settles) from a remote track's socket.
// Gives up after `limit`: a sender that sends nothing leaves the socket quiet.
Heard listen(const std::string& media, std::chrono::seconds limit = 10s) {
  testing::WsClient reader(media);
  const auto watchdog = cut_after(reader, limit);
  std::vector<std::int16_t> samples;
  const auto end = std::chrono::steady_clock::now() + 8s;
  while (samples.size() < 72000 && std::chrono::steady_clock::now() < end) {
    auto message = reader.receive();
    if (!message) break;
    for (std::size_t i = 0; i + 1 < message->size(); i += 2)
      samples.push_back(static_cast<std::int16_t>((*message)[i] | ((*message)[i + 1] << 8)));
  }
  Heard heard;
  if (samples.size() < 72000) return heard;
  double energy = 0;
  int crossings = 0;
  for (std::size_t i = 24000; i < 72000; ++i) {
    energy += double(samples[i]) * samples[i];
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  heard.rms = std::sqrt(energy / 48000);
  heard.frequency = crossings / 2.0;
  return heard;
}

std::string remote_media(Rig& rig, const std::string& connection, const char* kind,
                         std::chrono::milliseconds limit = 10s) {
  std::string media;
  rig.pump(
      {},
      [&] {
        for (const auto& event : rig.seen(connection, "track"))
          if (event["track"]["kind"] == kind) media = event["media"];
        return !media.empty();
      },
      limit);
  return media;
}

TEST(CallConnections, ToneCrossesBetweenTwoConnectionsBothWays) {
  Rig rig;
  const std::string a = open_connection(rig);
  const std::string b = open_connection(rig);
  const json sent_a =
      rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "stream-a"}});
  const json sent_b =
      rig.ok("voice_rtc_add_track", {{"connection", b}, {"kind", "audio"}, {"stream", "stream-b"}});
  ASSERT_TRUE(sent_a["media"].get<std::string>().starts_with("ws://127.0.0.1:"));
  ASSERT_TRUE(rig.pump(
      {}, [&] { return !rig.seen(a, "negotiationneeded").empty(); }, 5s));

  negotiate(rig, a, b);
  const std::map<std::string, std::string> peers{{a, b}, {b, a}};
  ASSERT_TRUE(rig.pump(peers,
                       [&] {
                         return rig.state(a, "connectionState") == "connected" &&
                                rig.state(b, "connectionState") == "connected";
                       }))
      << rig.state(a, "iceConnectionState") << " " << rig.state(b, "iceConnectionState");
  EXPECT_FALSE(rig.seen(a, "connectionstatechange").empty());
  EXPECT_EQ(rig.seen(b, "signalingstatechange").back()["signalingState"], "stable");

  auto tone_a = play_tone(sent_a["media"]);
  auto tone_b = play_tone(sent_b["media"]);
  for (const auto& [to, from_stream] : {std::pair{b, "stream-a"}, std::pair{a, "stream-b"}}) {
    const std::string media = remote_media(rig, to, "audio");
    ASSERT_FALSE(media.empty()) << "no remote track at " << to;
    const auto track = rig.seen(to, "track").back();
    EXPECT_EQ(track["streams"], json::array({from_stream}))
        << track.dump()
        << rig.ok("voice_rtc_state", {{"connection", to}})["remoteDescription"]["sdp"]
               .get<std::string>();
    const Heard heard = listen(media);
    // 8000 peak is about 5,600 RMS; Opus keeps a pure tone's level and pitch.
    EXPECT_GT(heard.rms, 2500) << "at " << to;
    EXPECT_NEAR(heard.frequency, 440, 30) << "at " << to;
  }
}

// A 320×240 frame of one red (230, 20, 20) as the page sends it: RGBA, or I420 (BT.601).
struct SentFrame {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};

std::vector<std::uint8_t> red_rgba() {
  std::vector<std::uint8_t> frame(8 + 320 * 240 * 4);
  frame[0] = 320 & 0xff, frame[1] = 320 >> 8, frame[4] = 240;
  for (std::size_t i = 8; i < frame.size(); i += 4)
    frame[i] = 230, frame[i + 1] = 20, frame[i + 2] = 20, frame[i + 3] = 255;
  return frame;
}

std::vector<std::uint8_t> red_i420() {
  constexpr std::size_t luma = 320 * 240, chroma = luma / 4;
  std::vector<std::uint8_t> frame(8 + luma + 2 * chroma);
  frame[0] = 320 & 0xff, frame[1] = 320 >> 8, frame[4] = 240;
  std::fill_n(frame.begin() + 8, luma, 87);
  std::fill_n(frame.begin() + 8 + luma, chroma, 97);
  std::fill_n(frame.begin() + 8 + luma + chroma, chroma, 220);
  return frame;
}

class CallVideoFrames : public ::testing::TestWithParam<SentFrame> {};

bool vp8_key_frame(const std::vector<std::uint8_t>& frame) {
  return frame.size() >= 10 && (frame[0] & 1) == 0 && frame[3] == 0x9d && frame[4] == 0x01 &&
         frame[5] == 0x2a;
}

// The bytes of the next sample an app sink hands out, or nothing once it has none within `wait`.
std::optional<std::vector<std::uint8_t>> pulled_bytes(GstElement* sink, GstClockTime wait) {
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), wait);
  if (!sample) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  GstMapInfo map;
  if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
    bytes.assign(map.data, map.data + map.size);
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
  }
  gst_sample_unref(sample);
  return bytes;
}

// A received VP8 frame decoded to RGBA, as the page's decoder would show it.
std::vector<std::uint8_t> decode_vp8(const std::vector<std::uint8_t>& frame) {
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=source caps=video/x-vp8 format=time ! vp8dec ! videoconvert ! "
      "video/x-raw,format=RGBA ! appsink name=sink sync=false",
      nullptr);
  if (!pipeline) return {};
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
  GST_BUFFER_PTS(buffer) = 0;
  gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(source));
  std::vector<std::uint8_t> pixels = pulled_bytes(sink, 5 * GST_SECOND).value_or(std::vector<std::uint8_t>{});
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(source);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return pixels;
}

// Received frames are the peer's own VP8 frames, whatever the sender wrote; the page starts
// decoding at a key frame, which it asks for (any message on the socket) rather than waiting
// for the encoder's next one.
TEST_P(CallVideoFrames, CrossAsVp8WithAKeyFrameWhenAsked) {
  Rig rig;
  const Call call = connected_call(rig, {{"video", "camera"}});
  ASSERT_TRUE(call.connected);
  const std::string& b = call.b;
  auto camera = play_frames(call.senders[0]["media"], GetParam().make());
  const std::string media = remote_media(rig, b, "video");
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(rig.seen(b, "track").back()["streams"], json::array({"camera"}));
  testing::WsClient reader(media);
  const auto watchdog = cut_after(reader, 20s);
  // The sender makes a key frame every 60 frames of its own accord; an asked one comes well
  // before that.
  const auto next_key = [&](int within) -> std::optional<std::vector<std::uint8_t>> {
    reader.send({1});
    for (int i = 0; i < within; ++i) {
      auto frame = reader.receive();
      if (!frame) return std::nullopt;
      if (vp8_key_frame(*frame)) return frame;
    }
    return std::nullopt;
  };
  const auto first = next_key(90);
  ASSERT_TRUE(first) << "no key frame";
  // The key frame's header holds the picture's size.
  EXPECT_EQ(((*first)[6] | (*first)[7] << 8) & 0x3fff, 320);
  EXPECT_EQ(((*first)[8] | (*first)[9] << 8) & 0x3fff, 240);
  const auto pixels = decode_vp8(*first);
  ASSERT_EQ(pixels.size(), 320u * 240 * 4);
  // The middle pixel keeps its colour through VP8.
  const std::size_t middle = (120 * 320 + 160) * 4;
  EXPECT_GT(pixels[middle], 180);
  EXPECT_LT(pixels[middle + 1], 70);
  for (int round = 0; round < 2; ++round)
    EXPECT_TRUE(next_key(30)) << "no key frame within 30 frames of asking, round " << round;
}

INSTANTIATE_TEST_SUITE_P(Formats, CallVideoFrames,
                         ::testing::Values(SentFrame{"Rgba", &red_rgba}, SentFrame{"I420", &red_i420}),
                         [](const ::testing::TestParamInfo<SentFrame>& info) { return info.param.name; });

// VP8 frames of a red 320×240 picture as a page's own encoder makes them: a key frame first,
// then inter frames only (none of the encoder's own accord).
std::vector<std::vector<std::uint8_t>> encoded_red_frames(int count) {
  GstElement* pipeline = gst_parse_launch(
      ("videotestsrc pattern=red num-buffers=" + std::to_string(count) +
       " ! video/x-raw,width=320,height=240,framerate=15/1 ! vp8enc deadline=1 "
       "keyframe-max-dist=100000 ! appsink name=sink sync=false")
          .c_str(),
      nullptr);
  std::vector<std::vector<std::uint8_t>> frames;
  if (!pipeline) return frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  while (auto frame = pulled_bytes(sink, 10 * GST_SECOND)) frames.push_back(std::move(*frame));
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return frames;
}

// Frames the page encoded itself go out as they are, and a key frame the receiving side asks
// for is asked of the page on its socket: the page's frames hold no key frame but the first,
// sent again only when asked.
TEST(CallConnections, PageEncodedFramesCrossWithKeyFramesAskedOfThePage) {
  Rig rig;  // starts GStreamer
  const auto frames = encoded_red_frames(300);
  ASSERT_EQ(frames.size(), 300u);
  ASSERT_TRUE(vp8_key_frame(frames[0]));
  ASSERT_FALSE(std::any_of(frames.begin() + 1, frames.end(), vp8_key_frame));
  const Call call = connected_call(rig, {{"video", "camera"}});
  ASSERT_TRUE(call.connected);
  testing::WsClient page(call.senders[0]["media"]);
  std::atomic<int> asks{0};
  std::jthread listener([&] {
    while (auto message = page.receive())
      if (message->size() == 1) ++asks;
  });
  std::jthread camera([&](std::stop_token stop) {
    int answered = 0;
    for (std::size_t at = 0; !stop.stop_requested(); at = (at + 1) % frames.size()) {
      if (asks > answered) answered = asks, at = 0;
      std::vector<std::uint8_t> message{'V', 'P', '8', ' '};
      message.insert(message.end(), frames[at].begin(), frames[at].end());
      page.send(message);
      std::this_thread::sleep_for(66ms);
    }
  });
  const std::string media = remote_media(rig, call.b, "video");
  ASSERT_FALSE(media.empty());
  testing::WsClient reader(media);
  const auto watchdog = cut_after(reader, 15s);
  reader.send({1});
  std::optional<std::vector<std::uint8_t>> key;
  for (int i = 0; i < 60 && !key; ++i) {
    auto frame = reader.receive();
    if (!frame) break;
    if (vp8_key_frame(*frame)) key = std::move(frame);
  }
  camera.request_stop();
  camera.join();
  page.cut();
  listener.join();
  ASSERT_TRUE(key) << "no key frame at the receiver; asks seen by the page: " << asks;
  EXPECT_GE(asks, 1);
  const auto pixels = decode_vp8(*key);
  ASSERT_EQ(pixels.size(), 320u * 240 * 4);
  const std::size_t middle = (120 * 320 + 160) * 4;
  EXPECT_GT(pixels[middle], 180);
  EXPECT_LT(pixels[middle + 1], 70);
}

// A remote track belongs to the stream its own m-line names, whichever track's media arrived
// first: here the camera's frames come while the microphone ahead of it sends nothing.
TEST(CallConnections, RemoteTrackTakesTheStreamOfItsOwnMline) {
  Rig rig;
  const Call call = connected_call(rig, {{"audio", "microphone"}, {"video", "camera"}});
  ASSERT_TRUE(call.connected);
  const std::string& b = call.b;
  auto camera = play_frames(call.senders[1]["media"]);
  ASSERT_FALSE(remote_media(rig, b, "video").empty());
  EXPECT_EQ(rig.seen(b, "track").back()["streams"], json::array({"camera"}));
}

// A camera the other side stops ends at this side with the description that says so; the
// call's other remote tracks stay.
TEST(CallConnections, RemoteTrackEndsWhenItsSenderIsRemoved) {
  Rig rig;
  const Call call = connected_call(rig, {{"audio", "m"}, {"video", "c"}});
  ASSERT_TRUE(call.connected);
  const std::string &a = call.a, &b = call.b;
  const json &microphone = call.senders[0], &camera = call.senders[1];
  auto tone = play_tone(microphone["media"]);
  auto frames = play_frames(camera["media"]);
  ASSERT_FALSE(remote_media(rig, b, "video").empty());
  ASSERT_FALSE(remote_media(rig, b, "audio").empty());
  std::string video_track;
  for (const auto& event : rig.seen(b, "track"))
    if (event["track"]["kind"] == "video") video_track = event["track"]["id"];

  rig.ok("voice_rtc_remove_track", {{"connection", a}, {"sender", camera["sender"]}});
  negotiate(rig, a, b);
  const auto removed = rig.seen(b, "removetrack");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]["track"]["id"], video_track);
  EXPECT_GT(listen(remote_media(rig, b, "audio")).rms, 2500);
}

// The peer tells a renegotiation from a new connection by the origin's session id: an offer
// carries the id of the last description the connection sent (webrtcbin's answers take the
// offer's id, a browser's its own), and another connection gives another id.
TEST(CallConnections, OfferKeepsTheSessionIdOfTheLastDescription) {
  const auto session_of = [](const json& description) {
    const std::string sdp = description["sdp"];
    const auto at = sdp.find("o=");
    std::istringstream origin(sdp.substr(at + 2, sdp.find('\r', at) - at - 2));
    std::string user, id;
    origin >> user >> id;
    return id;
  };
  // The browser's own id on the descriptions `b` sends, as a browser peer would have.
  const auto as_browser = [&](json description) {
    std::string sdp = description["sdp"];
    const std::string id = session_of(description);
    sdp.replace(sdp.find(id), id.size(), "4242424242424242");
    description["sdp"] = sdp;
    return description;
  };
  Rig rig;
  const std::string a = open_connection(rig), b = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "m"}});
  const json first_offer = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  rig.ok("voice_rtc_set_remote_description", {{"connection", b}, {"description", first_offer}});
  const json first_answer = as_browser(rig.ok("voice_rtc_set_local_description", {{"connection", b}}));
  rig.ok("voice_rtc_set_remote_description", {{"connection", a}, {"description", first_answer}});
  // Each side offers once more, the answering side first.
  add_sendonly(rig, b, "video", "cb");
  const json later_offer_b = as_browser(rig.ok("voice_rtc_set_local_description", {{"connection", b}}));
  rig.ok("voice_rtc_set_remote_description", {{"connection", a}, {"description", later_offer_b}});
  const json later_answer_a = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  rig.ok("voice_rtc_set_remote_description", {{"connection", b}, {"description", later_answer_a}});
  add_sendonly(rig, a, "video", "ca");
  const json later_offer_a = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  EXPECT_EQ(session_of(later_offer_a), session_of(later_answer_a));
  const std::string c = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", c}, {"kind", "audio"}, {"stream", "m"}});
  const json other = rig.ok("voice_rtc_set_local_description", {{"connection", c}});
  EXPECT_NE(session_of(other), session_of(first_offer));
  EXPECT_NE(session_of(other), session_of(later_offer_a));
}

// The side that offered first and was answered "active" stays the DTLS server: its answer to
// the other side's later offer says "passive" (a browser refuses a role change and keeps its
// offer pending), and the camera that offer adds arrives.
TEST(CallConnections, AnswerToALaterOfferKeepsTheDtlsRole) {
  Rig rig;
  const Call call = connected_call(rig, {{"audio", "m"}});
  ASSERT_TRUE(call.connected);
  const std::string &a = call.a, &b = call.b;
  const json camera =
      rig.ok("voice_rtc_add_track", {{"connection", b}, {"kind", "video"}, {"stream", "c"}});
  auto frames = play_frames(camera["media"]);
  const json offer = rig.ok("voice_rtc_set_local_description", {{"connection", b}});
  rig.ok("voice_rtc_set_remote_description", {{"connection", a}, {"description", offer}});
  const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  const std::string sdp = answer["sdp"];
  EXPECT_EQ(sdp.find("a=setup:active"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=setup:passive"), std::string::npos) << sdp;
  rig.ok("voice_rtc_set_remote_description", {{"connection", b}, {"description", answer}});
  EXPECT_FALSE(remote_media(rig, a, "video").empty());
}

TEST(CallConnections, SilencedSenderSendsNoTone) {
  Rig rig;
  const Call call = connected_call(rig, {{"audio", "s"}});
  ASSERT_TRUE(call.connected);
  const std::string &a = call.a, &b = call.b;
  const json& sent = call.senders[0];
  rig.ok("voice_rtc_set_sender_active",
         {{"connection", a}, {"sender", sent["sender"]}, {"active", false}});
  auto tone = play_tone(sent["media"]);
  const std::string media = remote_media(rig, b, "audio", 3s);
  // Nothing sent at all is silence too.
  if (!media.empty()) {
    EXPECT_LT(listen(media, 3s).rms, 300);
  }
}

TEST(CallConnections, GlareIsResolvedByThePoliteSidesRollback) {
  Rig rig;
  const std::string impolite = open_connection(rig);
  const std::string polite = open_connection(rig);
  const json sent =
      rig.ok("voice_rtc_add_track", {{"connection", impolite}, {"kind", "audio"}, {"stream", "i"}});
  const json kept =
      rig.ok("voice_rtc_add_track", {{"connection", polite}, {"kind", "audio"}, {"stream", "p"}});
  // Both offer in the same moment.
  const json offer_i = rig.ok("voice_rtc_set_local_description", {{"connection", impolite}});
  const json offer_p = rig.ok("voice_rtc_set_local_description", {{"connection", polite}});
  ASSERT_EQ(rig.state(polite, "signalingState"), "have-local-offer");
  // The impolite side ignores the crossing offer; the polite one takes it, rolling its own back.
  rig.ok("voice_rtc_set_remote_description", {{"connection", polite}, {"description", offer_i}});
  EXPECT_EQ(rig.state(polite, "signalingState"), "have-remote-offer");
  const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", polite}});
  ASSERT_EQ(answer["type"], "answer");
  rig.ok("voice_rtc_set_remote_description", {{"connection", impolite}, {"description", answer}});

  std::vector<std::string> states;
  for (const auto& event : rig.seen(polite, "signalingstatechange"))
    states.push_back(event["signalingState"]);
  EXPECT_EQ(states, (std::vector<std::string>{"have-local-offer", "stable", "have-remote-offer",
                                              "stable"}));

  ASSERT_TRUE(rig.pump({{impolite, polite}, {polite, impolite}}, [&] {
    return rig.state(impolite, "connectionState") == "connected" &&
           rig.state(polite, "connectionState") == "connected";
  }));
  // The polite side's track survived the rollback, its socket unchanged: its tone arrives.
  auto tone = play_tone(kept["media"]);
  const std::string media = remote_media(rig, impolite, "audio");
  ASSERT_FALSE(media.empty());
  EXPECT_GT(listen(media).rms, 2500);
}

// Both sides start a camera in the same moment of a call that is up: the offers cross, the
// polite side rolls its own back without dropping the call, and each camera still reaches the
// other side.
TEST(CallConnections, CamerasStartedInGlareWhileConnectedReachBothSides) {
  Rig rig;
  const std::string impolite = open_connection(rig);
  const std::string polite = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", impolite}, {"kind", "audio"}, {"stream", "mi"}});
  rig.ok("voice_rtc_add_track", {{"connection", polite}, {"kind", "audio"}, {"stream", "mp"}});
  negotiate(rig, impolite, polite);
  const std::map<std::string, std::string> peers{{impolite, polite}, {polite, impolite}};
  ASSERT_TRUE(rig.pump(peers, [&] {
    return rig.state(impolite, "connectionState") == "connected" &&
           rig.state(polite, "connectionState") == "connected";
  }));

  const json camera_i = rig.ok("voice_rtc_add_track",
                               {{"connection", impolite}, {"kind", "video"}, {"stream", "ci"}});
  const json camera_p =
      rig.ok("voice_rtc_add_track", {{"connection", polite}, {"kind", "video"}, {"stream", "cp"}});
  const json offer_i = rig.ok("voice_rtc_set_local_description", {{"connection", impolite}});
  const json offer_p = rig.ok("voice_rtc_set_local_description", {{"connection", polite}});
  EXPECT_EQ(offer_p["type"], "offer");
  const json pending = rig.ok("voice_rtc_state", {{"connection", polite}});
  EXPECT_EQ(pending["signalingState"], "have-local-offer");
  EXPECT_EQ(pending["localDescription"], offer_p);
  const auto asked = rig.seen(polite, "negotiationneeded").size();
  rig.ok("voice_rtc_set_remote_description", {{"connection", polite}, {"description", offer_i}});
  // The rollback kept the call: the transport in use takes the crossing offer.
  EXPECT_EQ(rig.state(polite, "signalingState"), "have-remote-offer");
  EXPECT_EQ(rig.state(polite, "connectionState"), "connected");
  const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", polite}});
  rig.ok("voice_rtc_set_remote_description", {{"connection", impolite}, {"description", answer}});
  // A negotiation the polite side still asks for runs as the page would run it.
  rig.pump(peers, [] { return false; }, 300ms);
  if (rig.seen(polite, "negotiationneeded").size() > asked) negotiate(rig, polite, impolite);
  ASSERT_TRUE(rig.pump(peers, [&] {
    return rig.state(impolite, "connectionState") == "connected" &&
           rig.state(polite, "connectionState") == "connected";
  }));

  auto frames_i = play_frames(camera_i["media"]);
  auto frames_p = play_frames(camera_p["media"]);
  for (const auto& [to, from_stream] :
       {std::pair{polite, std::string("ci")}, std::pair{impolite, std::string("cp")}}) {
    const json camera = arrived_camera(rig, peers, to, from_stream);
    ASSERT_TRUE(camera.contains("media")) << "no camera of " << from_stream << " at " << to;
    const auto frame = first_message(camera["media"].get<std::string>());
    ASSERT_TRUE(frame) << "no frame of " << from_stream << " at " << to;
    EXPECT_FALSE(frame->empty());
  }
  // No remote track was ended on the way, as a new transport would have ended them.
  EXPECT_TRUE(rig.seen(polite, "removetrack").empty());
  EXPECT_TRUE(rig.seen(impolite, "removetrack").empty());
}

// Cameras sent each on an m-line of its own ("sendonly"), started in the same moment: the
// polite side answers the crossing offer while its own camera is not negotiated yet, and
// webrtcbin puts that camera on the m-line the offer opened, which the answer only receives
// on. The camera moves to an m-line of its own, so each camera reaches the other side, and
// each one stopped ends there: every m-line's direction only ever goes to inactive, which is
// all webrtcbin takes ("transceiver direction changes are not implemented" otherwise).
TEST(CallConnections, OwnLineCamerasStartedInGlareEachReachAndLeaveTheOtherSide) {
  Rig rig;
  const std::string impolite = open_connection(rig);
  const std::string polite = open_connection(rig);
  const json microphone_i = rig.ok("voice_rtc_add_track",
                                   {{"connection", impolite}, {"kind", "audio"}, {"stream", "mi"}});
  const json microphone_p =
      rig.ok("voice_rtc_add_track", {{"connection", polite}, {"kind", "audio"}, {"stream", "mp"}});
  negotiate(rig, impolite, polite);
  const std::map<std::string, std::string> peers{{impolite, polite}, {polite, impolite}};
  const auto both_connected = [&] {
    return rig.state(impolite, "connectionState") == "connected" &&
           rig.state(polite, "connectionState") == "connected";
  };
  ASSERT_TRUE(rig.pump(peers, both_connected));
  // Each side hears the other before the cameras start, as in a call.
  auto tone_i = play_tone(microphone_i["media"]);
  auto tone_p = play_tone(microphone_p["media"]);
  ASSERT_FALSE(remote_media(rig, impolite, "audio").empty());
  ASSERT_FALSE(remote_media(rig, polite, "audio").empty());

  const json camera_i = add_sendonly(rig, impolite, "video", "ci");
  const json camera_p = add_sendonly(rig, polite, "video", "cp");
  const auto asked = rig.seen(polite, "negotiationneeded").size();
  negotiate(rig, impolite, polite);
  // The polite side asks for the negotiation that places its camera, as the page would run it.
  ASSERT_TRUE(rig.pump(
      peers, [&] { return rig.seen(polite, "negotiationneeded").size() > asked; }, 3s));
  negotiate(rig, polite, impolite);
  ASSERT_TRUE(rig.pump(peers, both_connected));

  auto frames_i = play_frames(camera_i["media"]);
  auto frames_p = play_frames(camera_p["media"]);
  std::map<std::string, std::string> track_of;  // receiving side → the camera's track id there
  for (const auto& [to, from_stream] :
       {std::pair{polite, std::string("ci")}, std::pair{impolite, std::string("cp")}}) {
    const json camera = arrived_camera(rig, peers, to, from_stream);
    ASSERT_TRUE(camera.contains("media")) << "no camera of " << from_stream << " at " << to;
    track_of[to] = camera["track"]["id"];
    const auto frame = first_message(camera["media"].get<std::string>());
    ASSERT_TRUE(frame) << "no frame of " << from_stream << " at " << to;
  }

  rig.ok("voice_rtc_remove_track", {{"connection", impolite}, {"sender", camera_i["sender"]}});
  negotiate(rig, impolite, polite);
  rig.ok("voice_rtc_remove_track", {{"connection", polite}, {"sender", camera_p["sender"]}});
  negotiate(rig, polite, impolite);
  for (const auto& to : {polite, impolite}) {
    const auto removed = rig.seen(to, "removetrack");
    ASSERT_EQ(removed.size(), 1u) << "at " << to;
    EXPECT_EQ(removed[0]["track"]["id"], track_of[to]);
  }
  EXPECT_EQ(rig.state(polite, "signalingState"), "stable");
  EXPECT_EQ(rig.state(impolite, "signalingState"), "stable");
}

// A side that received a track on an m-line the peer opened (a screen share with its sound)
// can still offer: the m-line webrtcbin made for it is offered with this side's codecs, not
// with what its receiving branch would take ("Could not reuse transceiver" otherwise).
TEST(CallConnections, SideThatReceivedOnThePeersMlinesOffersAgain) {
  Rig rig;
  const Call call = connected_call(rig, {{"audio", "m"}});
  ASSERT_TRUE(call.connected);
  const std::string &a = call.a, &b = call.b;
  auto tone = play_tone(call.senders[0]["media"]);
  ASSERT_FALSE(remote_media(rig, b, "audio").empty());
  const json share_sound = add_sendonly(rig, a, "audio", "share");
  const json share = add_sendonly(rig, a, "video", "share");
  auto sound = play_tone(share_sound["media"]);
  auto frames = play_frames(share["media"]);
  negotiate(rig, a, b);
  std::size_t arrived = 0;
  rig.pump(
      {{a, b}, {b, a}},
      [&] {
        arrived = 0;
        for (const auto& event : rig.seen(b, "track"))
          if (event["streams"] == json::array({"share"})) ++arrived;
        return arrived == 2;
      },
      10s);
  ASSERT_EQ(arrived, 2u);
  // Its own camera now: an offer from the side that only received so far.
  const json camera = add_sendonly(rig, b, "video", "camera");
  auto camera_frames = play_frames(camera["media"]);
  negotiate(rig, b, a);
  EXPECT_FALSE(remote_media(rig, a, "video").empty());
}

// The 12-hour refresh: new servers, restartIce(), and the renegotiation it asks for, while
// the call is up. (webrtcbin 1.22 keeps its ICE credentials in that offer.)
TEST(CallConnections, IceRefreshWhileConnectedKeepsTheCall) {
  Rig rig;
  const std::string a = open_connection(rig);
  const std::string b = open_connection(rig);
  const json sent =
      rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "s"}});
  negotiate(rig, a, b);
  const std::map<std::string, std::string> peers{{a, b}, {b, a}};
  ASSERT_TRUE(rig.pump(peers, [&] { return rig.state(a, "connectionState") == "connected"; }));

  const auto asked = rig.seen(a, "negotiationneeded").size();
  rig.ok("voice_rtc_set_configuration",
         {{"connection", a}, {"configuration", {{"iceServers", json::array()}}}});
  rig.ok("voice_rtc_restart_ice", {{"connection", a}});
  EXPECT_GT(rig.seen(a, "negotiationneeded").size(), asked);
  negotiate(rig, a, b);
  EXPECT_EQ(rig.state(a, "signalingState"), "stable");
  EXPECT_EQ(rig.state(b, "signalingState"), "stable");

  auto tone = play_tone(sent["media"]);
  const std::string media = remote_media(rig, b, "audio");
  ASSERT_FALSE(media.empty());
  EXPECT_GT(listen(media).rms, 2500);
  EXPECT_EQ(rig.state(a, "connectionState"), "connected");
}

TEST(CallConnections, ExplicitRollbackReturnsToStable) {
  Rig rig;
  const std::string a = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "s"}});
  rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  const json rolled = rig.ok("voice_rtc_set_local_description",
                             {{"connection", a}, {"description", {{"type", "rollback"}}}});
  EXPECT_EQ(rolled["type"], "rollback");
  EXPECT_EQ(rig.state(a, "signalingState"), "stable");
  auto state = rig.ok("voice_rtc_state", {{"connection", a}});
  EXPECT_TRUE(state["localDescription"].is_null());
  // And it can offer again.
  EXPECT_EQ(rig.ok("voice_rtc_set_local_description", {{"connection", a}})["type"], "offer");
}

TEST(CallConnections, CandidatesBeforeTheRemoteDescriptionAreHeld) {
  Rig rig;
  const std::string a = open_connection(rig);
  const std::string b = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "s"}});
  const json offer = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
  // a's candidates reach b before a's offer does. A candidate seen by the rig may still be on
  // its way to b, so the wait is for b to hold one.
  std::size_t held = 0;
  EXPECT_TRUE(rig.pump(
      {{a, b}},
      [&] {
        rig.calls.run_and_wait([&](Connections& all) { held = all.lookup(b)->held_candidates(); });
        return held > 0;
      },
      5s));
  rig.ok("voice_rtc_set_remote_description", {{"connection", b}, {"description", offer}});
  rig.calls.run_and_wait([&](Connections& all) { held = all.lookup(b)->held_candidates(); });
  EXPECT_EQ(held, 0u);
  const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", b}});
  rig.ok("voice_rtc_set_remote_description", {{"connection", a}, {"description", answer}});
  EXPECT_TRUE(
      rig.pump({{a, b}, {b, a}}, [&] { return rig.state(a, "connectionState") == "connected"; }));
}

TEST(CallConnections, CloseReleasesTheConnectionAndItsSockets) {
  Rig rig;
  const std::string a = open_connection(rig);
  const json sent =
      rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "s"}});
  testing::WsClient page(sent["media"]);
  ASSERT_EQ(page.status, 101);
  EXPECT_EQ(rig.ok("voice_rtc_close", {{"connection", a}}), nullptr);
  EXPECT_EQ(page.receive(), std::nullopt);  // the socket ends with its connection
  EXPECT_EQ(testing::WsClient(sent["media"]).status, 403);
  EXPECT_EQ(rig.call("voice_rtc_state", {{"connection", a}}).error(),
            "There is no call connection " + a + ".");
  // A second close is not an error, as the page's close() is not.
  EXPECT_EQ(rig.ok("voice_rtc_close", {{"connection", a}}), nullptr);
}

TEST(CallConnections, RemovedTrackClosesItsSocketAndRenegotiates) {
  Rig rig;
  const std::string a = open_connection(rig);
  const std::string b = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "mic"}});
  const json camera =
      rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "video"}, {"stream", "cam"}});
  negotiate(rig, a, b);
  testing::WsClient page(camera["media"]);
  ASSERT_EQ(page.status, 101);
  const auto before = rig.seen(a, "negotiationneeded").size();
  EXPECT_EQ(rig.ok("voice_rtc_remove_track", {{"connection", a}, {"sender", camera["sender"]}}),
            nullptr);
  EXPECT_EQ(page.receive(), std::nullopt);
  EXPECT_GT(rig.seen(a, "negotiationneeded").size(), before);
  // The next offer still carries the m-line, no longer sending on it.
  const json offer = rig.ok("voice_rtc_create_offer", {{"connection", a}});
  const std::string sdp = offer["sdp"];
  const auto video = sdp.find("m=video");
  ASSERT_NE(video, std::string::npos);
  EXPECT_EQ(sdp.find("a=sendrecv", video), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("a=msid:cam"), std::string::npos) << sdp;
}

// Answers the command, or nothing when it has not answered within `limit`.
std::optional<app::CommandResult> call_within(Rig& rig, const std::string& name, json args,
                                              std::chrono::milliseconds limit) {
  auto settled = std::make_shared<std::promise<app::CommandResult>>();
  auto future = settled->get_future();
  rig.dispatcher.dispatch_or_reject(
      {name, std::move(args)}, [settled](app::CommandResult r) { settled->set_value(std::move(r)); });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Writes 320x240 frames at about 30 a second, as a page's camera does.
std::jthread play_camera(const std::string& media) {
  return std::jthread([media](std::stop_token stop) {
    testing::WsClient writer(media);
    std::vector<std::uint8_t> frame(8 + 320 * 240 * 4, 90);
    frame[0] = 320 & 0xff, frame[1] = 320 >> 8, frame[4] = 240, frame[5] = 0;
    frame[2] = frame[3] = frame[6] = frame[7] = 0;
    while (!stop.stop_requested()) {
      writer.send(frame);
      std::this_thread::sleep_for(33ms);
    }
  });
}

// A camera stopped just after it started, while the offer that adds it is still unanswered:
// its frames are waiting at a transceiver the peer has not taken yet.
TEST(CallConnections, CameraRemovedWhileItsOfferIsInFlightDoesNotHang) {
  Rig rig;
  const std::string a = open_connection(rig);
  const std::string b = open_connection(rig);
  rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "mic"}});
  negotiate(rig, a, b);
  ASSERT_TRUE(rig.pump({{a, b}, {b, a}}, [&] {
    return rig.state(a, "connectionState") == "connected" &&
           rig.state(b, "connectionState") == "connected";
  }));
  for (int round = 0; round < 4; ++round) {
    const json camera =
        rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "video"}, {"stream", "cam"}});
    auto frames = play_camera(camera["media"]);
    const json offer = rig.ok("voice_rtc_set_local_description", {{"connection", a}});
    ASSERT_EQ(offer["type"], "offer");
    rig.pump({{a, b}, {b, a}}, [] { return false; }, 300ms);
    const auto removed = call_within(
        rig, "voice_rtc_remove_track", {{"connection", a}, {"sender", camera["sender"]}}, 10s);
    if (!removed) {
      // The owner thread is stuck for good and nothing can end it: leave now rather than hang
      // in the rig's teardown.
      ADD_FAILURE() << "removing the camera did not answer within 10 s (round " << round << ")";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    EXPECT_TRUE(*removed) << removed->error();
    frames = {};
    // The connection still answers and the renegotiation completes.
    rig.ok("voice_rtc_set_remote_description", {{"connection", b}, {"description", offer}});
    const json answer = rig.ok("voice_rtc_set_local_description", {{"connection", b}});
    rig.ok("voice_rtc_set_remote_description", {{"connection", a}, {"description", answer}});
    EXPECT_EQ(rig.state(a, "signalingState"), "stable");
  }
  EXPECT_EQ(rig.state(a, "connectionState"), "connected");
}

TEST(CallConnections, StopEndsEveryConnection) {
  Rig rig;
  const std::string a = open_connection(rig);
  const json sent =
      rig.ok("voice_rtc_add_track", {{"connection", a}, {"kind", "audio"}, {"stream", "s"}});
  testing::WsClient page(sent["media"]);
  rig.calls.stop();
  EXPECT_EQ(page.receive(), std::nullopt);
  EXPECT_EQ(rig.call("voice_rtc_open", json::object()).error(), "Calls have ended.");
}

TEST(CallConnections, CommandsAnswerSentencesForWhatTheyCannotDo) {
  Rig rig;
  const std::string a = open_connection(rig);
  struct Case {
    const char* command;
    json args;
    std::string sentence;
  };
  const Case cases[] = {
      {"voice_rtc_create_offer",
       {{"connection", "rtc-nothing"}},
       "There is no call connection rtc-nothing."},
      {"voice_rtc_create_answer", {{"connection", a}}, "An answer needs a remote offer first."},
      {"voice_rtc_remove_track",
       {{"connection", a}, {"sender", "sender-9"}},
       "The connection has no sender sender-9."},
      {"voice_rtc_set_remote_description",
       {{"connection", a},
        {"description", {{"type", "answer"}, {"sdp", "not a session description"}}}},
       "The session description could not be read."},
  };
  for (const auto& c : cases) {
    const auto result = rig.call(c.command, c.args);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), c.sentence) << c.command;
  }
  // None of them broke the connection.
  EXPECT_EQ(rig.state(a, "signalingState"), "stable");
}

}  // namespace
}  // namespace quorlen::calls
