/*
 * Checks with tables how the query part of a request path is built: page_query either returns the
 * finished path or refuses the limit or the cursor with a fixed sentence, and escape_query_value
 * percent-encodes a single value.
 */
#include <gtest/gtest.h>

#include "auth/query.hpp"

namespace quorlen::auth {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(PageQuery, Table) {
  struct Case {
    std::optional<std::string> cursor;
    std::uint32_t limit;
    Result<std::string> expected;
  };
  const std::string u = kUuid;
  // A limit runs from 1 to 50 and is judged first: a bad cursor with limit 51 reports the limit. A
  // cursor is a number, a colon and a UUID. The number is bounded by its value, not its digits, so
  // leading zeros pass, 18446744073709551615 is the last accepted and one more fails. The UUID may
  // be hyphenated, bare, braced or prefixed with lower-case urn:uuid:. An accepted cursor goes
  // into the path exactly as given.
  const Case cases[] = {
      {std::nullopt, 20, "/p?limit=20"},
      {std::nullopt, 1, "/p?limit=1"},
      {std::nullopt, 50, "/p?limit=50"},
      {std::nullopt, 0, fail(kPageLimitInvalid)},
      {std::string("bad"), 51, fail(kPageLimitInvalid)},
      {"12:" + u, 20, "/p?limit=20&after=12:" + u},
      {"+007:" + u, 20, "/p?limit=20&after=+007:" + u},
      {"00000000000000000000" "5:" + u, 20, "/p?limit=20&after=000000000000000000005:" + u},
      {"18446744073709551615:" + u, 5, "/p?limit=5&after=18446744073709551615:" + u},
      {"18446744073709551616:" + u, 5, fail(kPageCursorInvalid)},
      {"1:0F8FAD5BD9CB469FA16570867728950E", 5, "/p?limit=5&after=1:0F8FAD5BD9CB469FA16570867728950E"},
      {"1:{" + u + "}", 5, "/p?limit=5&after=1:{" + u + "}"},
      {"1:urn:uuid:" + u, 5, "/p?limit=5&after=1:urn:uuid:" + u},
      {"1:URN:uuid:" + u, 5, fail(kPageCursorInvalid)},
      {std::string(""), 5, fail(kPageCursorInvalid)},
      {std::string("12"), 5, fail(kPageCursorInvalid)},
      {":" + u, 5, fail(kPageCursorInvalid)},
      {std::string("12:"), 5, fail(kPageCursorInvalid)},
      {"+:" + u, 5, fail(kPageCursorInvalid)},
      {"-1:" + u, 5, fail(kPageCursorInvalid)},
      {"1:" + u.substr(1), 5, fail(kPageCursorInvalid)},
      {"1:" + u + "a", 5, fail(kPageCursorInvalid)},
      {"1:1:" + u, 5, fail(kPageCursorInvalid)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_query("/p", "after", c.cursor, c.limit), c.expected)
        << c.cursor.value_or("<none>") << " " << c.limit;
}

// Escaping works on UTF-8 bytes with upper-case hex, so one accented letter becomes two escapes,
// and a space becomes %20 rather than a plus.
TEST(EscapeQueryValue, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"/+&=%", "%2F%2B%26%3D%25"},
      {"\u00e9", "%C3%A9"},
      {std::string("\x01", 1), "%01"},
  };
  for (const auto& [value, escaped] : cases) EXPECT_EQ(escape_query_value(value), escaped);
}

}  // namespace
}  // namespace quorlen::auth
