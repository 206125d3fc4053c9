#include "app/gtk/page_events.hpp"

#include <gtest/gtest.h>

namespace quorlen::shell {
namespace {

using nlohmann::json;

TEST(PageEventScript, EventTextCannotBreakOutOfItsLiteral) {
  // A remote peer's SDP and names are outside text: quotes, back-slashes, line and paragraph
  // separators, a script end tag and a call of their own must all stay data.
  const json event = {{"connection", "rtc-1"},
                      {"type", "track"},
                      {"note", "\"); alert(1); (\"\\ \n \u2028 \u2029 </script> é ✓"}};
  const std::string script = page_event_script("voice_rtc", event);
  for (const unsigned char c : script) EXPECT_LT(c, 0x80) << script;
  EXPECT_EQ(script.find('\n'), std::string::npos);

  // The script's two arguments are JSON string literals; the second holds the event's text.
  const auto open = script.find("deliver(");
  ASSERT_NE(open, std::string::npos);
  const auto arguments = script.substr(open + 8, script.rfind("); })();") - open - 8);
  const json pair = json::parse("[" + arguments + "]");
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], "voice_rtc");
  EXPECT_EQ(json::parse(pair[1].get<std::string>()), event);
}

}  // namespace
}  // namespace quorlen::shell
