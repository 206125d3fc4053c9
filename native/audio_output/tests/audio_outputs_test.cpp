/*
 * Tests stream routing against an in-memory audio server, then process ancestry, then the answers
 * of the two commands. A Rig gives AudioOutputs a connect function and an ownership test, and each
 * server it connects shares one State. A test can therefore break the server or read its moves
 * from outside while AudioOutputs holds the server object. Streams are put in place with play, or
 * with start once a watch callback is set, and the checks look at the sink each one ended on.
 */
#include "audio_output/audio_outputs.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>
#include <set>

#include "app/dispatcher.hpp"
#include "audio_output/commands.hpp"

namespace quorlen::audio_output {
namespace {

using nlohmann::json;

// Made-up process ids: the Rig's ownership test only compares numbers, so no such processes need
// to exist.
constexpr int kShell = 100;
constexpr int kWebProcess = 101;
constexpr int kOtherProgram = 200;

// A server with two outputs, the default first; streams move unless told to stay.
struct FakeServer final : AudioServer {
  // Kept apart from the server object so that streams, moves and the callback outlive a dropped
  // connection and are still there after the next connect.
  struct State {
    bool up = true;
    std::vector<Sink> sinks{{1, "speakers", "Built-in Speakers"}, {2, "headset", "USB Headset"}};
    std::string fallback = "speakers";
    std::vector<PlaybackStream> streams;
    // Indexes of streams whose move is refused even when both stream and sink exist.
    std::set<std::uint32_t> stuck;
    std::function<void(const PlaybackStream&)> on_new;
    // Each move asked for while the server is up, refused ones included, so an empty list proves
    // that nothing was even tried.
    std::vector<std::pair<std::uint32_t, std::string>> moves;
  };
  explicit FakeServer(std::shared_ptr<State> state) : state(std::move(state)) {}
  std::shared_ptr<State> state;

  bool connected() const override { return state->up; }
  AudioResult<std::vector<Sink>> sinks() override { return up(state->sinks); }
  AudioResult<std::vector<PlaybackStream>> streams() override { return up(state->streams); }
  AudioResult<std::string> default_sink() override { return up(state->fallback); }
  AudioResult<void> move(std::uint32_t stream, const std::string& sink) override {
    if (!state->up) return std::unexpected(AudioFailure::no_server);
    // Recorded before the lookups, so that a move to an unknown sink or of a stuck stream still
    // shows up in the list.
    state->moves.emplace_back(stream, sink);
    const auto to = std::ranges::find(state->sinks, sink, &Sink::name);
    const auto it = std::ranges::find(state->streams, stream, &PlaybackStream::index);
    if (to == state->sinks.end() || it == state->streams.end() || state->stuck.contains(stream))
      return std::unexpected(AudioFailure::not_switched);
    it->sink = to->index;
    return {};
  }
  void watch(std::function<void(const PlaybackStream&)> on_new) override {
    state->on_new = std::move(on_new);
  }
  // Moves at once on the caller's thread and drops the result, so a test can check the sink as
  // soon as the callback returns.
  void move_soon(std::uint32_t stream, const std::string& sink) override {
    (void)move(stream, sink);
  }

  // Answers with a copy, so later changes to State do not reach a list already handed out.
  template <class T>
  AudioResult<T> up(const T& value) const {
    if (!state->up) return std::unexpected(AudioFailure::no_server);
    return value;
  }
};

struct Rig {
  // Declared before `outputs`, whose connect function uses it, so it is also destroyed after it.
  std::shared_ptr<FakeServer::State> state = std::make_shared<FakeServer::State>();
  int connects = 0;
  bool server_running = true;
  // The function captures `this`, so a Rig has to stay where it was built. It counts refused
  // attempts too.
  AudioOutputs outputs{[this]() -> AudioResult<std::unique_ptr<AudioServer>> {
                         ++connects;
                         if (!server_running) return std::unexpected(AudioFailure::no_server);
                         // A successful connect brings the server back, so a test that clears `up`
                         // loses only the connection held at that moment.
                         state->up = true;
                         return std::make_unique<FakeServer>(state);
                       },
                       [](int pid) { return pid == kShell || pid == kWebProcess; }};

  // Adds the stream without telling the watcher, like one that was playing before the shell
  // connected.
  void play(std::uint32_t index, std::optional<int> pid, std::uint32_t sink = 1) {
    state->streams.push_back({index, pid, sink});
  }
  // A stream that starts while the shell is connected, as the server reports it.
  void start(std::uint32_t index, std::optional<int> pid, std::uint32_t sink = 1) {
    play(index, pid, sink);
    // The callback is set by watch, so a test must have connected through list or route first. A
    // failure here ends only this helper, not the calling test.
    ASSERT_TRUE(state->on_new);
    state->on_new(state->streams.back());
  }
  // The stream must already have been added, since the search result is used directly.
  std::uint32_t sink_of(std::uint32_t stream) const {
    return std::ranges::find(state->streams, stream, &PlaybackStream::index)->sink;
  }
};

TEST(StreamsToMove, OnlyThisClientsStreamsElsewhere) {
  const std::vector<PlaybackStream> streams{
      {1, kWebProcess, 1},    // ours, elsewhere
      {2, kWebProcess, 2},    // ours, already there
      {3, kOtherProgram, 1},  // another program's
      {4, std::nullopt, 1},   // says nothing of its process
      {5, kShell, 1},         // the shell's own
  };
  const auto own = [](int pid) { return pid == kShell || pid == kWebProcess; };
  // With sink 2 as the target, stream 2 is there already and 3 and 4 are not known to be ours,
  // which leaves 1 and 5 in their input order.
  EXPECT_EQ(streams_to_move(streams, 2, own), (std::vector<std::uint32_t>{1, 5}));
}

TEST(AudioOutputs, RoutesOnlyOwnStreamsAndNewOnesWhileTheChoiceStands) {
  Rig rig;
  rig.play(10, kWebProcess);
  rig.play(11, kOtherProgram);
  auto routed = rig.outputs.route("headset");
  ASSERT_TRUE(routed);
  EXPECT_EQ(*routed, "headset");
  EXPECT_EQ(rig.sink_of(10), 2u);
  EXPECT_EQ(rig.sink_of(11), 1u) << "another program's stream stays where it plays";

  // All three start on sink 1, so only a move can bring one of them to sink 2.
  rig.start(12, kWebProcess);
  rig.start(13, kOtherProgram);
  rig.start(14, std::nullopt);
  EXPECT_EQ(rig.sink_of(12), 2u) << "a new stream of ours follows the choice";
  EXPECT_EQ(rig.sink_of(13), 1u);
  EXPECT_EQ(rig.sink_of(14), 1u);

  // Back to the server's default: ours return, and new ones are left to the server.
  ASSERT_TRUE(rig.outputs.route(""));
  EXPECT_EQ(rig.sink_of(10), 1u);
  EXPECT_EQ(rig.sink_of(12), 1u);
  // Counted after the return to the default, because that route made moves of its own.
  const auto moves = rig.state->moves.size();
  // Starts on sink 2, away from the default, so a mistaken move back to the speakers would be
  // recorded.
  rig.start(15, kWebProcess, 2);
  EXPECT_EQ(rig.state->moves.size(), moves) << "no choice: a new stream is not moved";
}

TEST(AudioOutputs, FailuresLeaveTheStreamsAndSayWhy) {
  Rig rig;
  rig.play(10, kWebProcess);
  // An output that went away.
  auto gone = rig.outputs.route("bluetooth");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), AudioFailure::not_switched);
  // Refused attempts are recorded as well, so the unknown name was turned down before any move was
  // asked for.
  EXPECT_TRUE(rig.state->moves.empty());
  rig.start(11, kWebProcess);
  EXPECT_TRUE(rig.state->moves.empty()) << "a refused choice does not catch new streams";

  // A stream the server would not move.
  rig.state->stuck.insert(10);
  // The headset does exist, so this failure comes from stream 10 being stuck, not from the name.
  auto stuck = rig.outputs.route("headset");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), AudioFailure::not_switched);
}

TEST(AudioOutputs, NoServerIsToldAndALostOneIsConnectedAgain) {
  Rig rig;
  rig.server_running = false;
  auto none = rig.outputs.list();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), AudioFailure::no_server);

  rig.server_running = true;
  ASSERT_TRUE(rig.outputs.list());
  // One refused attempt and one that succeeded: the earlier failure does not stop a later call
  // from trying again.
  EXPECT_EQ(rig.connects, 2);
  ASSERT_TRUE(rig.outputs.list());
  EXPECT_EQ(rig.connects, 2) << "a live connection is kept";
  // The server object still held now reports itself as not connected, and the next connect sets
  // the flag back.
  rig.state->up = false;  // the server restarted
  rig.play(10, kWebProcess);
  ASSERT_TRUE(rig.outputs.route("headset"));
  EXPECT_EQ(rig.connects, 3);
  EXPECT_EQ(rig.sink_of(10), 2u);
}

TEST(OwnProcesses, DescendantsOfTheRootOnly) {
  // Maps each pid to its parent. 300 is its own parent, a loop on which the walk must still end.
  const std::map<int, int> parents{{101, 100}, {102, 101}, {100, 1}, {200, 1}, {300, 300}};
  const ParentOf parent_of = [&](int pid) -> std::optional<int> {
    const auto it = parents.find(pid);
    if (it == parents.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    int pid;
    bool own;
  };
  // 102 reaches the root through 101, and the root counts as its own. 200 climbs to 1, which has
  // no entry, and 999 has none to begin with.
  for (const auto [pid, own] : {Case{100, true}, Case{101, true}, Case{102, true}, Case{200, false},
                                Case{1, false}, Case{300, false}, Case{999, false}})
    EXPECT_EQ(descends_from(pid, 100, parent_of), own) << pid;
}

TEST(OwnProcesses, ThisProcessTreeFromProc) {
  const auto own = this_process_tree();
  EXPECT_TRUE(own(static_cast<int>(::getpid())));
  EXPECT_FALSE(own(static_cast<int>(::getppid())));
  EXPECT_FALSE(own(1));
  // The pipe keeps the child alive for as long as the parent holds the write end open.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[1]);
    // The read blocks until the parent closes its write end. The child closed its own copy first,
    // or end of file would never arrive.
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::_exit(0);
  }
  // The child is still blocked in its read or on the way there, so its process entry exists during
  // this check.
  EXPECT_TRUE(own(static_cast<int>(child)));
  ::close(ready[1]);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  // Checked after waitpid, since a child that has ended but is not yet reaped still has an entry
  // in /proc.
  EXPECT_FALSE(own(static_cast<int>(child))) << "a process that ended is no one's";
}

class AudioOutputCommands : public ::testing::Test {
 protected:
  app::Runtime runtime_{2, 2};
  Rig rig_;

  // Builds a fresh table and dispatcher for each call and blocks until the answer arrives. Without
  // outputs, the service pointer is null.
  app::CommandResult call(bool with_outputs, std::string name, json args) {
    app::CommandTable table;
    register_commands(table);
    app::Dispatcher dispatcher(std::move(table),
                               app::Services{nullptr, nullptr, &runtime_, nullptr,
                                             with_outputs ? &rig_.outputs : nullptr});
    std::promise<app::CommandResult> answer;
    auto future = answer.get_future();
    // The callback writes to a promise on this stack frame, so the function must not return before
    // the answer is set.
    dispatcher.dispatch_or_reject(app::Invocation{std::move(name), std::move(args)},
                                  [&](app::CommandResult r) { answer.set_value(std::move(r)); });
    return future.get();
  }
};

TEST_F(AudioOutputCommands, AnswersAndSentences) {
  rig_.play(10, kWebProcess);
  const auto list = call(true, "audio_output_list", json::object());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, json::parse(R"([{"id": "speakers", "label": "Built-in Speakers"},
                                   {"id": "headset", "label": "USB Headset"}])"));
  const auto routed = call(true, "audio_output_route", {{"id", "headset"}});
  ASSERT_TRUE(routed) << routed.error();
  EXPECT_EQ(*routed, json({{"id", "headset"}}));
  EXPECT_EQ(rig_.sink_of(10), 2u);

  struct Case {
    bool with_outputs;
    const char* name;
    json args;
    std::string sentence;
  };
  // An unknown id, a missing service for either command, a missing key and a wrong type, each with
  // its exact sentence.
  const Case cases[] = {
      {true, "audio_output_route", {{"id", "gone"}}, kOutputNotSwitched},
      {false, "audio_output_route", {{"id", "headset"}}, kNoOutputRouting},
      {false, "audio_output_list", json::object(), kNoOutputRouting},
      {true, "audio_output_route", json::object(),
       "invalid args `id` for command `audio_output_route`: command audio_output_route missing "
       "required key id"},
      {true,
       "audio_output_route",
       {{"id", 3}},
       "invalid args `id` for command `audio_output_route`: invalid type: integer `3`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.with_outputs, c.name, c.args);
    ASSERT_FALSE(answer) << c.name << " " << c.args;
    EXPECT_EQ(answer.error(), c.sentence) << c.args;
  }
  // Both flags are needed: with only `up` cleared the next call would reconnect, and with only
  // this one the live connection would be kept.
  rig_.server_running = false;
  rig_.state->up = false;
  const auto lost = call(true, "audio_output_list", json::object());
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), kNoOutputRouting);
}

}  // namespace
}  // namespace quorlen::audio_output
