/*
 * Pins down how RtcArguments turns a command's JSON into typed values, and the exact sentence it
 * gives for each bad argument. Each test builds a reader from a command name and a JSON object,
 * then asks for one argument by its key. The results carry either a value or an error text, and
 * error_of flattens both into a string so that one table can cover readers of different types.
 */
#include "calls/rtc_arguments.hpp"

#include <gtest/gtest.h>

namespace quorlen::calls {
namespace {

using nlohmann::json;

TEST(RtcArguments, ConfigurationTakesTheBrowsersForms) {
  // The urls member comes once as a plain string and once as a list of two, since browsers accept
  // both forms.
  const json args = json::parse(R"({"configuration": {"iceServers": [
      {"urls": "stun:127.0.0.1:3478"},
      {"urls": ["turn:127.0.0.1:3478?transport=udp", "turns:relay.example:5349"],
       "username": "u", "credential": "p@ss"}], "iceCandidatePoolSize": 2}})");
  const auto configuration = RtcArguments("voice_rtc_open", args).configuration("configuration");
  // Stops here on a refusal and prints its sentence, because the lines below dereference the
  // result.
  ASSERT_TRUE(configuration) << configuration.error();
  ASSERT_EQ(configuration->ice_servers.size(), 2u);
  EXPECT_EQ(configuration->ice_servers[1].urls.size(), 2u);
  EXPECT_EQ(configuration->ice_servers[1].credential, "p@ss");
  EXPECT_EQ(configuration->candidate_pool_size, 2u);
  // No configuration at all is the browser's default: no servers.
  EXPECT_TRUE(RtcArguments("voice_rtc_open", json::object()).configuration("configuration"));
}

// An accepted value becomes a marker text, so a case that should have been refused fails with a
// readable mismatch. It is a template because the readers return different value types.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(accepted)" : result.error();
}

TEST(RtcArguments, BadArgumentsGetTheirSentence) {
  // The key does two jobs: it names the argument inside the JSON and picks the reader to call in
  // the loop below.
  struct Case {
    const char* args;
    const char* key;
    const char* sentence;
  };
  // Each row breaks one rule. The pool size of -1 falls below the range of 0 to 255, and a scale
  // of 0.5 would enlarge the picture instead of reducing it. The candidate holding a line break
  // matters because in a session description the text after the break would count as a line of its
  // own. Sentences are compared whole, so any change of wording must be made here too.
  const Case cases[] = {
      {R"({"configuration": {"iceServers": [{"urls": "http://x"}]}})", "configuration",
       "invalid args `configuration` for command `c`: an ICE server's url must start with stun:, "
       "turn: or turns:"},
      {R"({"configuration": {"iceServers": {"urls": "stun:x"}}})", "configuration",
       "invalid args `configuration` for command `c`: iceServers must be a list"},
      {R"({"configuration": {"iceCandidatePoolSize": -1}})", "configuration",
       "invalid args `configuration` for command `c`: iceCandidatePoolSize must be a whole number "
       "from 0 to 255"},
      {R"({"kind": "screen"})", "kind",
       "invalid args `kind` for command `c`: kind must be \"audio\" or \"video\""},
      {R"({})", "connection",
       "invalid args `connection` for command `c`: command c missing required key connection"},
      {R"({"connection": 4})", "connection",
       "invalid args `connection` for command `c`: connection must be a non-empty string"},
      {R"({"description": {"type": "offer"}})", "description",
       "invalid args `description` for command `c`: an offer needs its sdp"},
      {R"({"description": {"type": "final", "sdp": "v=0"}})", "description",
       "invalid args `description` for command `c`: a description's type must be offer, answer, "
       "pranswer or rollback"},
      {R"({"candidate": {"candidate": "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}})", "candidate",
       "invalid args `candidate` for command `c`: a candidate needs sdpMid or sdpMLineIndex"},
      {R"({"candidate": {"candidate": "a\r\na=x", "sdpMLineIndex": 0}})", "candidate",
       "invalid args `candidate` for command `c`: a candidate is one line"},
      {R"({"parameters": {"encodings": [{"maxFramerate": "fast"}]}})", "parameters",
       "invalid args `parameters` for command `c`: maxFramerate must be a number"},
      {R"({"parameters": {"encodings": [{"scaleResolutionDownBy": 0.5}]}})", "parameters",
       "invalid args `parameters` for command `c`: scaleResolutionDownBy is out of range"},
      {R"({"active": "yes"})", "active",
       "invalid args `active` for command `c`: active must be true or false"},
      {R"({"direction": "recvonly"})", "direction",
       "invalid args `direction` for command `c`: direction must be \"sendrecv\" or \"sendonly\""},
  };
  for (const auto& c : cases) {
    const json args = json::parse(c.args);
    const RtcArguments read("c", args);
    std::string got;
    // Held as a std::string so that the comparisons below look at the text; two const char
    // pointers would be compared by address. A key that matches no reader leaves the result empty,
    // and the row fails.
    const std::string key = c.key;
    if (key == "configuration") got = error_of(read.configuration(key));
    if (key == "kind") got = error_of(read.kind(key));
    if (key == "connection") got = error_of(read.text(key));
    if (key == "description") got = error_of(read.description(key, true));
    if (key == "candidate") got = error_of(read.candidate(key));
    if (key == "parameters") got = error_of(read.parameters(key));
    if (key == "active") got = error_of(read.flag(key));
    if (key == "direction") got = error_of(read.direction(key));
    EXPECT_EQ(got, c.sentence) << c.args;
  }
}

// Only a missing direction falls back to sendrecv. A value that is present but unknown, such as
// recvonly in the table above, is refused.
TEST(RtcArguments, DirectionIsSendrecvUnlessSendonlyIsAsked) {
  const json none = json::object();
  const json only = json::parse(R"({"direction": "sendonly"})");
  EXPECT_EQ(RtcArguments("c", none).direction("direction"), SendDirection::sendrecv);
  EXPECT_EQ(RtcArguments("c", only).direction("direction"), SendDirection::sendonly);
}

TEST(RtcArguments, NullCandidateIsTheEndOfCandidates) {
  const json args = json::parse(R"({"candidate": null})");
  const auto candidate = RtcArguments("c", args).candidate("candidate");
  // There are two layers: the outer result says the argument was accepted, and the inner optional
  // is empty for the end of candidates. The outer one must hold before it is dereferenced.
  ASSERT_TRUE(candidate);
  EXPECT_FALSE(candidate->has_value());
}

}  // namespace
}  // namespace quorlen::calls
