/*
 * Runs validate_user_id over one accepted identifier and a set of near misses, checking either the
 * returned copy or the exact error sentence.
 */
#include <gtest/gtest.h>

#include "admin/user_actions.hpp"

namespace quorlen::admin {
namespace {

TEST(UserId, UrlSafeTwentyTwoBytes) {
  // The cases with +, /, = or a space are still 22 bytes long, so only the alphabet check can
  // refuse them.
  const std::pair<std::string, bool> cases[] = {
      {"AbCdEfGhIjKlMnOpQr-_09", true},
      {"AbCdEfGhIjKlMnOpQr-_0", false},     // 21
      {"AbCdEfGhIjKlMnOpQr-_09x", false},   // 23
      {"AbCdEfGhIjKlMnOpQr-+09", false},
      {"AbCdEfGhIjKlMnOpQr-/09", false},
      {"AbCdEfGhIjKlMnOpQr-=09", false},
      {"AbCdEfGhIjKlMnOpQr- 09", false},
      {" bCdEfGhIjKlMnOpQr-_09", false},    // nothing is trimmed
      {"AbCdEfGhIjKlMnOpQr-\xC3\xA4", false},
  };
  for (const auto& [text, valid] : cases) {
    const auto checked = validate_user_id(text);
    EXPECT_EQ(checked.has_value(), valid) << text;
    if (checked) {
      EXPECT_EQ(*checked, text);
    } else {
      EXPECT_EQ(checked.error(), "The user identifier is invalid.");
    }
  }
}

}  // namespace
}  // namespace quorlen::admin
