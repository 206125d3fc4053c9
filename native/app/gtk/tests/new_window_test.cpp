/*
 * Checks which addresses opens_externally lets out of the client: http or https in either letter
 * case, with a host and without user information. A path, query or fragment does not matter, and a
 * failing row prints its address.
 */
#include "app/gtk/new_window.hpp"

#include <gtest/gtest.h>

namespace quorlen::shell {
namespace {

TEST(NewWindow, OnlyPlainWebAddressesLeaveTheClient) {
  const struct {
    const char* uri;
    bool opens;
  } cases[] = {
      {"https://example.com/", true},
      {"http://example.com/path?q=1#top", true},
      {"HTTPS://Example.COM", true},
      {"https://user:pw@example.com/", false},
      {"https://user@example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quorlen://localhost/index.html", false},
      {"https:///no-host", false},
      {"mailto:someone@example.com", false},
      {"not a uri", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_externally(c.uri), c.opens) << c.uri;
}

}  // namespace
}  // namespace quorlen::shell
