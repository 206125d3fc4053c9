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
  }
}

}  // namespace
}  // namespace quorlen::app
