/*
 * Runs tables of names through the normalizer and the exact check, then lists of identifiers
 * through the list check. The first table expects trimming and lower-casing, while the second
 * expects neither, so an input such as "Alice_1" passes one and fails the other.
 */
#include "pelta/username.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlen::pelta {
namespace {

// The length limit applies after trimming: two spaces, 32 letters and two spaces are 36 bytes, yet
// the 32 left over pass.
TEST(NormalizePeltaUsername, Table) {
  const struct {
    std::string text;
    std::optional<std::string> name;
  } cases[] = {
      {"alice_1", "alice_1"},
      {"  Alice_1  ", "alice_1"},
      {"\t\xC2\xA0" "BOB\xE3\x80\x80", "bob"},            // NBSP and ideographic space trimmed
      {"\xE2\x84\xAA" "elvin", "kelvin"},                 // Kelvin sign lower-cases to k
      {"\xC4\xB0stanbul", std::nullopt},                  // İ lower-cases to i + combining dot
      {"al-ice", std::nullopt},
      {"al.ice", std::nullopt},
      {"al ice", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xC3\xA9t\xC3\xA9", std::nullopt},                // é stays non-ASCII
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
      {"  " + std::string(32, 'A') + "  ", std::string(32, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_pelta_username(c.text), c.name) << c.text;
}

// The lone Kelvin sign fails here because its bytes are compared as they stand, with no mapping to
// "k" first.
TEST(IsPeltaUsername, TakesTheTextExactly) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"alice_1", true},   {"Alice_1", false},   {" alice_1", false}, {"alice_1 ", false},
      {"", false},         {std::string(32, 'z'), true}, {std::string(33, 'z'), false},
      {"a-b", false},      {"\xE2\x84\xAA", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pelta_username(c.text), c.valid) << c.text;
}

// Repeated identifiers are accepted, since 64 copies of one pass, and so is an empty list.
TEST(CheckPeltaMessageIds, LimitAndElementsUseTheListsOwnSentence) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const char* text = "Pelta read receipts are invalid.";
  EXPECT_TRUE(check_pelta_message_ids({}, text).has_value());
  EXPECT_TRUE(check_pelta_message_ids(std::vector<std::string>(64, id), text).has_value());
  EXPECT_TRUE(check_pelta_message_ids({"{" + id + "}", "urn:uuid:" + id}, text).has_value());
  // The 65 entries are all well formed, so only the count can refuse that list.
  for (const auto& ids : {std::vector<std::string>(65, id), std::vector<std::string>{id, "nope", id},
                          std::vector<std::string>{" " + id}}) {
    const auto checked = check_pelta_message_ids(ids, text);
    // Stops the test on an unexpected success, because the next line reads the error, which exists
    // only after a failure.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), text);
  }
}

}  // namespace
}  // namespace quorlen::pelta
