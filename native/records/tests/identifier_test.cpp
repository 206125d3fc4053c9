/*
 * Checks the identifier parser from outside with two tables, one of texts that must be accepted
 * and one of texts that must be refused. Each row goes through both the text-returning function
 * and the yes/no one, because callers use either and the two must agree.
 */
#include "records/identifier.hpp"

#include <gtest/gtest.h>

namespace quorlen::records {
namespace {

constexpr const char* kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(ParseUuidIdentifier, EveryAcceptedFormGivesTheCanonicalText) {
  // The all-zero and all-f rows show that no version or variant digits are demanded.
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", kCanonical},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", kCanonical},
      {"0f8FAD5b-d9CB-469f-A165-70867728950e", kCanonical},
      {"0f8fad5bd9cb469fa16570867728950e", kCanonical},
      {"0F8FAD5BD9CB469FA16570867728950E", kCanonical},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", kCanonical},
      {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", kCanonical},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", kCanonical},
      {"urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E", kCanonical},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_uuid_identifier(c.text);
    // Stops the test before the next line reads a result that holds no value.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.canonical) << c.text;
    EXPECT_TRUE(is_uuid_identifier(c.text)) << c.text;
  }
}

TEST(ParseUuidIdentifier, RefusedTextsAllGiveTheOneSentence) {
  // Some rows fail on length alone: the prefix with unhyphenated digits is 41 characters, the
  // braced one 34. Others have an accepted length and fail later: the text in parentheses is 38
  // long but lacks the braces, and the upper-case prefix makes 45 but is compared exactly.
  const char* cases[] = {
      "",
      " 0f8fad5b-d9cb-469f-a165-70867728950e",   // leading space: 37 bytes
      "0f8fad5b-d9cb-469f-a165-70867728950e ",   // trailing space
      "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
      "urn:uuid:0f8fad5bd9cb469fa16570867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950g",
      "0f8fad5bd-9cb-469f-a165-70867728950e",    // hyphen moved
      "0f8fad5b-d9cb-469f-a165+70867728950e",
      "0f8fad5b-d9cb-469f-a16570867728950e",     // 35 bytes
      "(0f8fad5b-d9cb-469f-a165-70867728950e)",
      "{0f8fad5bd9cb469fa16570867728950e}",
      "0f8fad5b d9cb 469f a165 70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950",
      "0x8fad5bd9cb469fa16570867728950e00",
  };
  for (const char* text : cases) {
    const auto parsed = parse_uuid_identifier(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), "The node identifier is invalid.") << text;
    EXPECT_FALSE(is_uuid_identifier(text)) << text;
  }
}

}  // namespace
}  // namespace quorlen::records
