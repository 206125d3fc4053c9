/*
 * Pins down which card fields, queries, selections, identifiers and grades the validators accept,
 * and the exact sentences they answer with. The broad checks are tables whose rows hold an input
 * and its expected outcome, and one loop runs each table. The last two tests leave validation and
 * cover how a card is decoded from command arguments and how it is encoded again. The error texts
 * are compared whole, so changing a word in a validator or decoder fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/args.hpp"
#include "tamsel/card_checks.hpp"
#include "tamsel/hex_identifier.hpp"

namespace quorlen::tamsel {
namespace {

using records::TamselCardInput;

// The count is in units, not bytes: repeat(kUmlaut, 256) is 256 characters but 512 bytes, which
// lets the tables tell a character limit from a byte limit.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string kUmlaut = "\xC3\xA4";             // ä, 2 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";      // 😀, 4 bytes
const std::string kZeroWidth = "\xE2\x80\x8B";      // U+200B, not White_Space
const std::string kIdeographicSpace = "\xE3\x80\x80";  // U+3000
const std::string kNoBreakSpace = "\xC2\xA0";       // U+00A0

// Filled by position, in the order article, example, german, note, plural, theme, translation.
// Here example and note are empty.
TamselCardInput good_card() { return {"der", "", "Hund", "", "Hunde", "Tiere", "dog"}; }

TEST(CardFields, LimitsInScalarValues) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture; they reach the
    // constants above because those live at namespace scope.
    void (*edit)(TamselCardInput&);
    bool valid;
  };
  // Rows come in pairs on both sides of a limit. 256 emoji are 1,024 bytes and 512 UTF-16 units
  // yet pass, so only a count of scalar values fits. U+3000 and U+00A0 alone are blank, while
  // U+200B alone is not, as it lacks the White_Space property. The 10,000-character theme shows
  // that this check sets no such limit on the theme.
  const Case cases[] = {
      {"good card", [](TamselCardInput&) {}, true},
      {"german 256 umlauts", [](TamselCardInput& c) { c.german = repeat(kUmlaut, 256); }, true},
      {"german 257 umlauts", [](TamselCardInput& c) { c.german = repeat(kUmlaut, 257); }, false},
      {"german 256 emoji", [](TamselCardInput& c) { c.german = repeat(kEmoji, 256); }, true},
      {"german three spaces", [](TamselCardInput& c) { c.german = "   "; }, false},
      {"german U+3000", [](TamselCardInput& c) { c.german = kIdeographicSpace; }, false},
      {"german U+00A0", [](TamselCardInput& c) { c.german = kNoBreakSpace; }, false},
      {"german U+200B", [](TamselCardInput& c) { c.german = kZeroWidth; }, true},
      {"german empty", [](TamselCardInput& c) { c.german = ""; }, false},
      // Spaces count towards the limit: the text is measured as received.
      {"german 252 + 4 spaces", [](TamselCardInput& c) { c.german = "  " + repeat("a", 252) + "  "; }, true},
      {"german 253 + 4 spaces", [](TamselCardInput& c) { c.german = "  " + repeat("a", 253) + "  "; }, false},
      {"translation 512", [](TamselCardInput& c) { c.translation = repeat(kUmlaut, 512); }, true},
      {"translation 513", [](TamselCardInput& c) { c.translation = repeat("a", 513); }, false},
      {"translation blank", [](TamselCardInput& c) { c.translation = "\t\n"; }, false},
      {"article 64", [](TamselCardInput& c) { c.article = repeat("a", 64); }, true},
      {"article 65", [](TamselCardInput& c) { c.article = repeat("a", 65); }, false},
      {"plural 256", [](TamselCardInput& c) { c.plural = repeat(kEmoji, 256); }, true},
      {"plural 257", [](TamselCardInput& c) { c.plural = repeat("a", 257); }, false},
      {"example 512", [](TamselCardInput& c) { c.example = repeat("a", 512); }, true},
      {"example 513", [](TamselCardInput& c) { c.example = repeat("a", 513); }, false},
      {"note 512", [](TamselCardInput& c) { c.note = repeat("a", 512); }, true},
      {"note 513", [](TamselCardInput& c) { c.note = repeat("a", 513); }, false},
      {"optional fields empty", [](TamselCardInput& c) { c.article = c.plural = c.example = c.note = ""; }, true},
      {"theme 10,000", [](TamselCardInput& c) { c.theme = repeat("a", 10'000); }, true},
  };
  for (const auto& c : cases) {
    // Each row edits a fresh copy, so one row's change cannot leak into the next.
    auto card = good_card();
    c.edit(card);
    const auto checked = validate_tamsel_card_fields(card);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    // The error may be read only when there is one, so a row that passes skips the sentence.
    if (!checked) {
      EXPECT_EQ(checked.error(), "Tamsel card fields are invalid.") << c.name;
    }
  }
}

TEST(CardQuery, PageThenSearch) {
  struct Case {
    std::string q, theme;
    std::uint32_t offset, limit;
    const char* sentence;  // nullptr: valid
  };
  // Both ends are inclusive: offset 100,000 and limits 1 and 100 pass, offset 100,001 and limits 0
  // and 101 do not. The search text may have 64 characters and the theme 32, again not bytes,
  // since 64 umlauts (128 bytes) pass.
  const Case cases[] = {
      {"", "", 0, 1, nullptr},
      {"", "", 100'000, 100, nullptr},
      {"", "", 0, 0, "Tamsel card page is invalid."},
      {"", "", 0, 101, "Tamsel card page is invalid."},
      {"", "", 100'001, 50, "Tamsel card page is invalid."},
      {repeat("a", 64), repeat("b", 32), 0, 50, nullptr},
      {repeat(kUmlaut, 64), "", 0, 50, nullptr},
      {repeat("a", 65), "", 0, 50, "Tamsel card search is invalid."},
      {"", repeat(kUmlaut, 33), 0, 50, "Tamsel card search is invalid."},
      // Both wrong: the page is reported.
      {repeat("a", 65), "", 0, 0, "Tamsel card page is invalid."},
  };
  for (const auto& c : cases) {
    const auto checked = validate_card_query(c.q, c.theme, c.offset, c.limit);
    if (c.sentence == nullptr) {
      EXPECT_TRUE(checked.has_value()) << c.q.size() << " " << c.limit;
    } else {
      // Must stop the test here: the next line reads error(), which a successful result does not
      // have.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.sentence);
    }
  }
}

TEST(CardSelection, OneToHundredIdentifiers) {
  // One hundred copies of the same identifier: repeats are accepted, and each copy counts towards
  // the limit.
  const std::vector<std::string> hundred(100, "0123abcd");
  EXPECT_TRUE(validate_card_selection(hundred).has_value());
  EXPECT_TRUE(validate_card_selection({"ABCDEF01"}).has_value());
  EXPECT_TRUE(validate_card_selection({"abcdef01", "abcdef01"}).has_value());
  auto too_many = hundred;
  too_many.push_back("0123abcd");
  // Too many and none at all share one sentence.
  EXPECT_EQ(validate_card_selection(too_many).error(), "The Tamsel card selection is invalid.");
  EXPECT_EQ(validate_card_selection({}).error(), "The Tamsel card selection is invalid.");
  // The size is fine here, so the single bad entry in last place decides, and the sentence is the
  // identifier's rather than the selection's.
  EXPECT_EQ(validate_card_selection({"abcdef01", "abcdef02", "xyz"}).error(),
            "The Tamsel card identifier is invalid.");
}

TEST(HexIdentifier, Rule) {
  // The rows fix a length of 8 to 32 hexadecimal digits in either case. "0123ab" plus an umlaut is
  // 8 bytes long, so it passes on length and must fail on its characters. A hyphenated UUID fails
  // too.
  const std::pair<std::string, bool> cases[] = {
      {"0123abcd", true},
      {"0123ABCD", true},
      {"0123AbCd", true},
      {repeat("F", 32), true},
      {"0123abc", false},
      {repeat("a", 33), false},
      {"0123-abc", false},
      {"0123abcg", false},
      {"0123abc ", false},
      {"550e8400-e29b-41d4-a716-446655440000", false},
      {"0123ab" + kUmlaut, false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(validate_hex_identifier(text), valid) << text;
}

TEST(GradeAction, ExactWords) {
  EXPECT_TRUE(validate_grade_action("forgot").has_value());
  EXPECT_TRUE(validate_grade_action("remember").has_value());
  // No trimming, no case folding and no prefix match: "forgotten" begins with a valid word and is
  // still refused.
  for (const char* bad : {"Remember", "remember ", " forgot", "forgotten", ""})
    EXPECT_EQ(validate_grade_action(bad).error(), "Tamsel training grade is invalid.") << bad;
}

TEST(CardInput, DecodingTexts) {
  using nlohmann::json;
  const json full = {{"article", "der"}, {"example", "e"}, {"german", "Hund"}, {"note", "n"},
                     {"plural", "Hunde"}, {"theme", "t"}, {"translation", "dog"}};
  // Wraps the value as the `input` argument of a command, which is where the prefix of the
  // expected errors comes from.
  auto decode = [](const json& input) {
    const app::Payload payload = json{{"input", input}};
    return app::Args("tamsel_create_card", payload).get<TamselCardInput>("input");
  };
  const std::string prefix = "invalid args `input` for command `tamsel_create_card`: ";

  // Unknown keys are ignored, not refused.
  auto extra = full;
  extra["id"] = 5;
  EXPECT_TRUE(decode(extra).has_value());
  // The array form gives the same record as the object.
  const json array = {"der", "e", "Hund", "n", "Hunde", "t", "dog"};
  // The two records are compared through their encoded JSON, which covers the seven fields at
  // once.
  EXPECT_EQ(records::encode(*decode(array)), records::encode(*decode(full)));

  // Keys are case-sensitive: `German` counts as an unknown key and is skipped, so what gets
  // reported is the missing `german`.
  auto capital = full;
  capital.erase("german");
  capital["German"] = "Hund";
  EXPECT_EQ(decode(capital).error(), prefix + "missing field `german`");
  // An explicit null is a type error, not an empty text, even for a field that may be empty.
  auto null_note = full;
  null_note["note"] = nullptr;
  EXPECT_EQ(decode(null_note).error(), prefix + "invalid type: null, expected a string");
  // A braced list of plain strings becomes a JSON array. Too few and too many elements have
  // different sentences.
  EXPECT_EQ(decode(json{"a", "b", "c", "d", "e", "f"}).error(),
            prefix + "invalid length 6, expected struct TamselCardInput with 7 elements");
  EXPECT_EQ(decode(json{"a", "b", "c", "d", "e", "f", "g", "h"}).error(),
            prefix + "invalid length 8, expected fewer elements in array");
  // An explicit empty array is needed, because an empty json value is null.
  EXPECT_EQ(decode(json::array()).error(),
            prefix + "invalid length 0, expected struct TamselCardInput with 7 elements");
  // Parentheses keep this a plain string; braces could make a one-element array of it.
  EXPECT_EQ(decode(json("x")).error(),
            prefix + "invalid type: string \"x\", expected struct TamselCardInput");
}

TEST(CardBody, DeclarationOrderAndEscaping) {
  // The literal is split after \x9F because the following "e" is a hexadecimal digit and would be
  // read as part of the escape.
  const TamselCardInput card{"", "Er sagt \"hallo\"\n", "  Stra\xC3\x9F" "e  ", "a\\b", "", "", "street"};
  // Quotes, line breaks and backslashes are escaped, the ß stays as raw UTF-8, and the spaces
  // around the word survive, so encoding does not trim.
  EXPECT_EQ(records::encode(card).dump(),
            "{\"article\":\"\",\"example\":\"Er sagt \\\"hallo\\\"\\n\",\"german\":\"  Stra\xC3\x9F"
            "e  \",\"note\":\"a\\\\b\",\"plural\":\"\",\"theme\":\"\",\"translation\":\"street\"}");
}

}  // namespace
}  // namespace quorlen::tamsel
