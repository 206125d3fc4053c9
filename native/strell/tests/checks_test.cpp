/*
 * Pins down the Strell argument checks by calling them directly, with no command or request
 * involved. The cases sit on the limits, such as 32 and 33 characters, and on input that is
 * refused and not repaired. Error texts are compared where a check returns one; the yes or no
 * checks are compared as booleans.
 */
#include <gtest/gtest.h>

#include "strell/checks.hpp"

namespace quorlen::strell {
namespace {

TEST(PostSpace, OnlyTheExactWords) {
  for (const char* ok : {"public", "private"}) EXPECT_TRUE(validate_post_space(ok).has_value()) << ok;
  // Covers case, a space on either side, the empty string and an unknown word; none is trimmed or
  // folded into a match.
  for (const char* bad : {"Public", " public", "public ", "", "PRIVATE", "shared"})
    EXPECT_EQ(validate_post_space(bad).error(), kInvalidSpace) << bad;
}

TEST(LikeTarget, ChecksNodeThenPostThenSpace) {
  const std::string good = "0190F2A8-1B2C-7D3E-8F40-112233445566";
  // The input fields are filled by position: node, post, space.
  struct Case {
    records::StrellLikeTargetInput input;
    std::string error;
  };
  // A bad post identifier gets the same text as a bad node identifier. The first two rows also
  // carry a bad space, so they show that identifiers are judged before it.
  const Case cases[] = {
      {{"bad", "bad", "bad"}, "The node identifier is invalid."},
      {{good, "bad", "bad"}, "The node identifier is invalid."},
      {{good, good, "Public"}, kInvalidSpace},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_like_target(c.input).error(), c.error);
  // Braces and upper case are accepted on input, but the result is lower case without braces.
  auto ok = validate_like_target({"{" + good + "}", good, "public"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->nodeId, "0190f2a8-1b2c-7d3e-8f40-112233445566");
}

TEST(ProfileName, Boundaries) {
  for (const std::string ok : {std::string("abc"), std::string("a_b"), std::string("ben_2"),
                               std::string("0ab"), std::string(32, 'a')})
    EXPECT_TRUE(is_valid_profile_name(ok)) << ok;
  // The last literal is split because a hex escape takes every hex digit that follows, and b and c
  // are such digits. Its first byte is outside a-z and 0-9, so the name fails.
  for (std::string bad : {std::string("ab"), std::string(33, 'a'), std::string("_ab"),
                          std::string("ab_"), std::string("Abc"), std::string("a b"),
                          std::string("a-b"), std::string("a.b"), std::string("\xc3\xa4" "bc")})
    EXPECT_FALSE(is_valid_profile_name(bad)) << bad;
}

TEST(ProfilePayload, RulesInOrder) {
  // The smallest valid payload; each row changes only what it is about.
  const auto base = [] {
    records::ProfileCommitInput in;
    in.profileFileId = "p";
    in.profileSize = 1;
    return in;
  };
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(records::ProfileCommitInput&);
    bool valid;
  };
  // The oversized rows also set the identifiers, so the size is the only broken rule. Limits are
  // tested on both sides for the profile: 32768 passes and 32769 fails.
  const Case cases[] = {
      {"minimal", [](records::ProfileCommitInput&) {}, true},
      {"empty profile id", [](auto& in) { in.profileFileId = ""; }, false},
      {"blank profile id is not trimmed", [](auto& in) { in.profileFileId = " "; }, true},
      {"profile size 0", [](auto& in) { in.profileSize = 0; }, false},
      {"profile size 32768", [](auto& in) { in.profileSize = 32'768; }, true},
      {"profile size 32769", [](auto& in) { in.profileSize = 32'769; }, false},
      {"avatar too large", [](auto& in) { in.avatarSize = 4'194'305; in.avatarFileId = "a"; }, false},
      {"banner too large",
       [](auto& in) { in.bannerSize = 8'388'609; in.bannerFileId = "b"; in.bannerMimeType = "m"; }, false},
      {"avatar without id", [](auto& in) { in.avatarSize = 1; }, false},
      {"avatar without mime type", [](auto& in) { in.avatarSize = 1; in.avatarFileId = "a"; }, true},
      {"avatar id without avatar", [](auto& in) { in.avatarFileId = "a"; }, true},
      {"banner id without banner", [](auto& in) { in.bannerFileId = "b"; }, false},
      {"banner without mime type", [](auto& in) { in.bannerSize = 1; in.bannerFileId = "b"; }, false},
      {"banner complete",
       [](auto& in) { in.bannerSize = 8'388'608; in.bannerFileId = "b"; in.bannerMimeType = "m"; }, true},
  };
  for (const auto& c : cases) {
    // A fresh payload for each row, so no change carries over to the next.
    auto in = base();
    c.change(in);
    EXPECT_EQ(is_valid_profile_payload(in), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace quorlen::strell
