#include <gtest/gtest.h>

#include "app/answer.hpp"

namespace quorlen::app {
namespace {

TEST(AnswerText, PassesWrittenJsonThroughAndWritesEverythingElse) {
  struct Case {
    const char* what;
    CommandResult result;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Number forms a record writer fixed stay as written: a reparse would give 1e+15.
      {"written text", written_json(R"({"b":1000000000000000.0,"a":0.00001,"c":1e-6})"),
       R"({"ok":{"b":1000000000000000.0,"a":0.00001,"c":1e-6}})"},
      {"written null", written_json("null"), R"({"ok":null})"},
      {"a value", nlohmann::json{{"z", 1}, {"a", 1e15}}, R"({"ok":{"a":1e+15,"z":1}})"},
      {"a sentence", std::unexpected(std::string("Nope \"quoted\".")), R"({"error":"Nope \"quoted\"."})"},
      {"unwritable", nlohmann::json("\xff"),
       R"({"error":"The command's answer could not be written as JSON."})"},
      // Binary data that is not marked as written text is no pass-through.
      {"other binary", nlohmann::json::binary({'1'}, 7),
       R"({"ok":{"bytes":[49],"subtype":7}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.result), c.text) << c.what;
}

// A byte list reads exactly as the JSON value of the same bytes would, every byte value and
// none at all included.
TEST(AnswerText, WritesByteListsAsTheirJsonValue) {
  std::vector<std::uint8_t> every(256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(255 - i);
  for (const auto& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0}, every}) {
    const std::string expected = nlohmann::json{{"ok", bytes}}.dump();
    EXPECT_EQ(answer_text(byte_list_json(bytes)), expected) << bytes.size();
    EXPECT_EQ(answer_text(byte_answer(bytes)), expected) << bytes.size();
  }
}

// The byte road takes a byte answer's bytes out as they are; nothing else counts as one,
// written text and other binary values included.
TEST(AnswerText, ByteAnswersHandTheirBytesOver) {
  CommandResult bytes = byte_answer({0, 1, 255});
  auto* held = answer_bytes(bytes);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, (std::vector<std::uint8_t>{0, 1, 255}));
  for (CommandResult other : {CommandResult(written_json("[0,1,255]")),
                              CommandResult(nlohmann::json::binary({0, 1, 255}, 7)),
                              CommandResult(nlohmann::json::binary({0, 1, 255})),
                              CommandResult(nlohmann::json::array({0, 1, 255})),
                              CommandResult(std::unexpected(std::string("No.")))})
    EXPECT_EQ(answer_bytes(other), nullptr) << answer_text(other);
}

}  // namespace
}  // namespace quorlen::app
