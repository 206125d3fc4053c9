/*
 * Checks how command arguments are read and how failures are worded. Args looks up typed values in
 * a payload that is either JSON or a raw body, and parse_argument_text turns the page's text into
 * JSON before that. Error sentences are compared in full, so any change of wording in the code has
 * to be made here too.
 */
#include <gtest/gtest.h>

#include "app/args.hpp"

namespace quorlen::app {
namespace {

TEST(Args, ArgumentErrorTexts) {
  // One value is negative for an unsigned type and one is a number where text is wanted; "theme"
  // is left out to reach the missing-key error.
  const Payload json_args = nlohmann::json{{"q", "x"}, {"limit", -1}, {"name", 5}};
  const Args args("tamsel_cards", json_args);
  EXPECT_EQ(args.get<std::string>("theme").error(),
            "invalid args `theme` for command `tamsel_cards`: command tamsel_cards missing "
            "required key theme");
  EXPECT_EQ(args.get<std::uint32_t>("limit").error(),
            "invalid args `limit` for command `tamsel_cards`: invalid value: integer `-1`, "
            "expected u32");
  EXPECT_EQ(args.get<std::string>("name").error(),
            "invalid args `name` for command `tamsel_cards`: invalid type: integer `5`, expected "
            "a string");
  // A missing key is no error for an optional type: the lookup succeeds and holds an empty
  // optional.
  EXPECT_FALSE(args.get<std::optional<bool>>("forceRefresh")->has_value());

  const Payload bytes = RawBody{{1, 2, 3}, {}};
  EXPECT_EQ(Args("open_workspace", bytes).get<std::string>("workspaceId").error(),
            "invalid args `workspaceId` for command `open_workspace`: command open_workspace "
            "expected a value for key workspaceId but the IPC call used a bytes payload");
}

TEST(Args, ArgumentTextIsJsonOrTheArgumentError) {
  struct Case {
    std::string text;
    std::optional<nlohmann::json> parsed;  // nothing: the argument error
  };
  // Empty text counts as an empty object. The last row gives its length explicitly so that the
  // zero byte after the seven characters of JSON belongs to the text, and it is refused like other
  // trailing text.
  const Case cases[] = {
      {"", nlohmann::json::object()},
      {R"({"name":"a"})", nlohmann::json{{"name", "a"}}},
      {"[1]", nlohmann::json::array({1})},
      {"{bad", std::nullopt},
      {R"({"name":"a"} trailing)", std::nullopt},
      {"{\"name\":\"\xff\"}", std::nullopt},  // not UTF-8
      {std::string("{\"a\":1}\0", 8), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_argument_text("rename_workspace", c.text);
    if (c.parsed) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.parsed);
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(),
                "invalid args for command `rename_workspace`: the arguments are not valid JSON");
    }
  }
}

// The page's arguments come from outside the shell as text: nesting past the limit is refused
// before a value is built from it.
TEST(Args, ArgumentTextNestedPastTheLimitIsRefused) {
  // The brackets are balanced, so depth is the one thing wrong with this text.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto parsed = parse_argument_text("rename_workspace", R"({"name":)" + deep + "}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(),
            "invalid args for command `rename_workspace`: the arguments nest too deeply");
  // 256 nested arrays still pass, which keeps the limit from being lowered beneath that depth
  // unnoticed.
  EXPECT_TRUE(parse_argument_text("rename_workspace", std::string(256, '[') + std::string(256, ']')));
}

}  // namespace
}  // namespace quorlen::app
