/*
 * Pins down how JSON becomes typed records and back: the accepted forms, the exact failure
 * sentences, number ranges, nesting depth and repeated keys. Arguments enter through a helper that
 * parses with the JSON library first and then decodes the value. Replies go in as text, so
 * repeated keys, trailing text and depth are tested on that road. The bracket counter is tested by
 * itself and then through the reply functions that must respect its limit.
 */
#include <gtest/gtest.h>

#include "records/auth.hpp"
#include "records/dovrin.hpp"
#include "records/decode.hpp"
#include "records/json_depth.hpp"

namespace quorlen::records {
namespace {

// Carries the name of the real record because that name is part of the expected failure sentences.
struct LikeTarget {
  std::string nodeId;
  std::string postId;
  std::string space;
  static constexpr std::string_view kRecordName = "StrellLikeTargetInput";
  static constexpr auto fields() {
    return std::tuple{required("nodeId", &LikeTarget::nodeId), required("postId", &LikeTarget::postId),
                      required("space", &LikeTarget::space)};
  }
};

template <class T>
Decoded<T> arg(const char* text) {
  // Malformed text would throw here before the decoder runs, so the inputs have to be valid JSON,
  // even where their shape or type is wrong.
  return Decoder<T>::decode(json::parse(text), Road::argument);
}

TEST(RecordDecoding, ObjectAndArrayForms) {
  const char* ordered = R"({"createdAt":1,"id":"i","role":"user","seedIssued":true,"username":"u"})";
  const char* reversed = R"({"username":"u","seedIssued":true,"role":"user","id":"i","createdAt":1,"x":{"a":[1]}})";
  // Values are matched by position: 1 is createdAt, "i" is id, "user" is role, true is seedIssued
  // and "u" is username.
  const char* array = R"([1,"i","user",true,"u"])";
  for (const char* text : {ordered, reversed, array}) {
    auto user = decode_reply<AuthUser>(text);
    ASSERT_TRUE(user.has_value()) << text << ": " << user.error();
    EXPECT_EQ(user->username, "u");
    EXPECT_TRUE(user->seedIssued);
  }
  // seedIssued is left out here and reads as false instead of failing as a missing field.
  EXPECT_FALSE(decode_reply<AuthUser>(R"({"createdAt":1,"id":"i","role":"r","username":"u"})")->seedIssued);
}

TEST(RecordDecoding, FailureMessages) {
  struct Case {
    const char* input;
    std::string message;
  };
  // Arrays that are too short and too long get different sentences. The object with only postId
  // lacks both nodeId and space, and the one reported is the first in field order. A null for a
  // required string is a type error, not a missing field.
  const Case cases[] = {
      {R"(["a","b"])", "invalid length 2, expected struct StrellLikeTargetInput with 3 elements"},
      {R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
      {R"({"postId":"p"})", "missing field `nodeId`"},
      {R"("text")", "invalid type: string \"text\", expected struct StrellLikeTargetInput"},
      {R"({"nodeId":null,"postId":"p","space":"s"})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = arg<LikeTarget>(c.input);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.message) << c.input;
  }
  // A record with one field takes the singular "element".
  EXPECT_EQ(arg<OkResponse>("[]").error(), "invalid length 0, expected struct OkResponse with 1 element");
}

TEST(RecordDecoding, IntegersRefuseFractionsAndRange) {
  // 1.0 and 1e3 are whole in value, but their notation makes them floating-point numbers to the
  // JSON library, and those are refused.
  EXPECT_FALSE(arg<std::uint64_t>("1.0").has_value());
  EXPECT_FALSE(arg<std::uint64_t>("1e3").has_value());
  EXPECT_FALSE(arg<std::uint64_t>("\"12\"").has_value());
  EXPECT_FALSE(arg<std::uint64_t>("-1").has_value());
  EXPECT_EQ(*arg<std::int64_t>("-5"), -5);
  // This is 2^64 - 1, the largest value the type holds; a detour through a double would round it
  // to 2^64.
  EXPECT_EQ(*arg<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  // In the case with two backslashes the first hides the second, so the next quote closes the
  // string and both brackets after it count: depth 2 is over the limit of 1. In the last case the
  // stray closers leave the depth at 0, so the final bracket reaches only 1.
  const struct {
    std::string text;
    std::size_t limit;
    bool within;
  } cases[] = {
      {"[[]]", 2, true},
      {"[[[]]]", 2, false},
      {R"({"a":{"b":[1]}})", 3, true},
      {R"({"a":{"b":[1]}})", 2, false},
      {R"(["[[[[", "\"[[", "{{"])", 1, true},
      {R"("\\"[[)", 1, false},
      {"", 0, true},
      {"]]][", 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text;
}

// Nesting past the limit is refused on every reply road before a value is built: a value
// 100,000 levels deep would end the process at its first recursive copy or write.
TEST(ReplyBody, RefusesNestingPastTheLimitOnEveryRoad) {
  const std::string deep = nested_arrays(100'000);
  // The depth sits in a member that OkResponse does not know, which shows that skipping a member
  // does not exempt it from the limit.
  const std::string extra = R"({"ok":true,"extra":)" + deep + "}";
  EXPECT_FALSE(parse_reply_body(deep));
  EXPECT_FALSE(parse_free_reply_body(deep));
  EXPECT_FALSE(decode_reply<json>(deep));
  EXPECT_FALSE(decode_reply<OkResponse>(extra));
  // The limit itself is allowed: 256 levels pass and 257 fail.
  EXPECT_TRUE(decode_reply<json>(nested_arrays(kMaxJsonDepth)));
  EXPECT_FALSE(decode_reply<json>(nested_arrays(kMaxJsonDepth + 1)));
}

TEST(ReplyBody, RefusesDuplicatesAndTrailingText) {
  EXPECT_TRUE(decode_reply<OkResponse>("{\"ok\":true} \r\n\t").has_value());
  // Both values are the same, so it is the repeat itself that is refused, not a conflict between
  // values.
  EXPECT_FALSE(decode_reply<OkResponse>(R"({"ok":true,"ok":true})").has_value());
  EXPECT_FALSE(decode_reply<OkResponse>(R"({"ok":true}{"ok":true})").has_value());
  EXPECT_FALSE(decode_reply<OkResponse>(R"({"ok":true} x)").has_value());
  EXPECT_FALSE(decode_reply<OkResponse>("").has_value());
  EXPECT_FALSE(decode_reply<AuthUser>(R"({"createdAt":1,"id":"i","id":"i","role":"r","username":"u"})").has_value());
  // A free JSON value keeps the last of a repeated key.
  EXPECT_EQ(decode_reply<json>(R"({"a":{"b":1,"b":2}})")->dump(), R"({"a":{"b":2}})");
  EXPECT_FALSE(decode_reply<json>(R"({"a":1} 2)").has_value());
  EXPECT_FALSE(decode_reply<OkResponse>(R"([true,1])").has_value());
}

// Only a known key of the typed record that is being read may not repeat; an unknown member
// is skipped with its value, and an opaque value is taken whole, repeats and all.
TEST(ReplyBody, RefusesOnlyARepeatedKnownKey) {
  struct Case {
    const char* body;
    bool decodes;
  };
  // A name counts as known only at its record's own level: `user` twice inside the unknown `a`
  // passes, while `user` twice at the top fails.
  const std::vector<Case> user_cases = {
      {R"({"user":{"createdAt":1,"id":"i","role":"r","username":"u"},"x":1,"x":2})", true},
      {R"({"user":{"createdAt":1,"id":"i","role":"r","username":"u","extra":{"k":1,"k":2}}})", true},
      {R"({"user":{"createdAt":1,"id":"i","role":"r","username":"u","z":[{"a":1,"a":1}]}})", true},
      {R"({"user":{"createdAt":1,"id":"i","id":"j","role":"r","username":"u"}})", false},
      {R"({"user":{"createdAt":1,"id":"i","role":"r","username":"u"},"user":{"createdAt":1,"id":"i","role":"r","username":"u"}})", false},
      {R"({"a":[{"user":1,"user":2}],"user":{"createdAt":1,"id":"i","role":"r","username":"u"}})", true},
  };
  for (const auto& c : user_cases)
    EXPECT_EQ(decode_reply<UserResponse>(c.body).has_value(), c.decodes) << c.body;

  const auto nodes = decode_reply<NodesResponse>(R"({"nodes":[{"id":"a","id":"b"},[{"k":1,"k":2}]],"spaces":{"s":1,"s":2}})");
  ASSERT_TRUE(nodes.has_value());
  // The elements are opaque JSON, so repeats inside them are accepted and the last one wins: id
  // becomes "b" and k becomes 2.
  EXPECT_EQ(nlohmann::json(nodes->nodes).dump(), R"([{"id":"b"},[{"k":2}]])");

  const auto error = decode_reply<ErrorResponse>(R"({"error":"Space not found.","code":1,"code":2})");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error, "Space not found.");
  EXPECT_EQ(decode_reply<ErrorResponse>(R"({"error":"a","error":"b"})").error(), "duplicate field `error`");
}

TEST(RecordEncoding, WritesKeysInDeclarationOrder) {
  AuthUser user{5, "id", "user", false, "anna"};
  // The written text is compared, so the order of the keys is checked along with their values.
  EXPECT_EQ(encode(user).dump(),
            R"({"createdAt":5,"id":"id","role":"user","seedIssued":false,"username":"anna"})");
}

}  // namespace
}  // namespace quorlen::records
