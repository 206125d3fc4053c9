/*
 * Checks that parse_call_arguments zeroes the argument text of commands that carry a secret and
 * leaves other texts alone, and that Args hands a secret over whole or with the usual argument
 * error. The first test feeds a table of commands through the parser and inspects both payload and
 * leftover text; the second reads a ready-made payload through get_secret.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/argument_text.hpp"
#include "app/args.hpp"

namespace quorlen::app {
namespace {

// The loop runs up to and including capacity(), so it also covers the terminator and old bytes
// beyond size().
bool all_zero(const std::string& text) {
  for (std::size_t i = 0; i <= text.capacity(); ++i)
    if (text.data()[i] != '\0') return false;
  return true;
}

TEST(ArgumentText, WipesTheTextOfCommandsThatCarryASecret) {
  struct Case {
    const char* command;
    std::string text;
    bool wiped;
  };
  const std::vector<Case> cases = {
      {"auth_login", R"({"password":"correct horse 7","username":"dora"})", true},
      {"auth_register", R"({"password":"short1","username":"dora"})", true},
      {"auth_seed_login", R"({"seedPhrase":"one two three four five six seven"})", true},
      {"auth_change_password", R"({"currentPassword":"a1b2c3","newPassword":"d4e5f6","username":"d"})", true},
      {"auth_change_username", R"({"currentPassword":"a1b2c3"})", true},
      {"auth_me", R"({})", false},
      {"tamsel_cards", R"({"limit":5})", false},
  };
  for (const auto& c : cases) {
    // The parser may overwrite its input, so it gets a copy and c.text stays intact for the
    // comparisons.
    std::string text = c.text;
    const auto payload = parse_call_arguments(c.command, text);
    ASSERT_TRUE(payload.has_value()) << c.command;
    EXPECT_EQ(*payload, nlohmann::json::parse(c.text)) << c.command;
    if (c.wiped) {
      EXPECT_TRUE(text.empty() && all_zero(text)) << c.command;
    } else {
      EXPECT_EQ(text, c.text) << c.command;
    }
  }
  // Without the closing brace parsing fails, and the password must be zeroed on that path too.
  std::string broken = R"({"password":"x")";
  EXPECT_FALSE(parse_call_arguments("auth_login", broken).has_value());
  EXPECT_TRUE(all_zero(broken));
}

TEST(ArgumentText, ASecretArgumentComesBackWholeOrWithTheArgumentSentence) {
  const Payload payload = nlohmann::json{{"password", "short7"}, {"number", 5}};
  const Args args("auth_login", payload);
  auto secret = args.get_secret("password");
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->str(), "short7");
  EXPECT_EQ(args.get_secret("number").error(),
            "invalid args `number` for command `auth_login`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(args.get_secret("missing").error(), args.get<std::string>("missing").error());
}

}  // namespace
}  // namespace quorlen::app
