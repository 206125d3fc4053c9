/*
 * Checks the CBOR encoder and reader against hand-written hex and against each other. Tables
 * compare encoder output byte for byte, then feed the reader input that it must refuse or accept
 * at each of its two strictness levels. Round trips from bytes to a value and back, and from a
 * value to bytes and back, tie the two sides together. The last test holds both to the same
 * nesting limit.
 */
#include <gtest/gtest.h>

#include "workspace/cbor.hpp"
#include "workspace/tests/test_support.hpp"

namespace quorlen::workspace::cbor {
namespace {

using workspace::testing::from_hex;
using workspace::testing::to_hex;

// A failed encode is recorded without stopping the test and yields an empty string, so the
// caller's comparison fails too instead of reading an absent result.
std::string encoded_hex(const Value& v) {
  auto bytes = encode(v);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? to_hex(*bytes) : std::string();
}

// The integers sit on both sides of each point where the head grows: 23 fits in the first byte, 24
// needs one more, 256 two, 65536 four and 2^32 eight. A negative n is written as -1 - n, so -25
// becomes 24 (38 18) and INT64_MIN becomes 2^63 - 1.
TEST(CborTest, EncoderWritesShortestHeads) {
  const std::uint8_t raw[] = {1, 2};
  struct Case {
    Value value;
    const char* hex;
  } cases[] = {
      {Value::unsigned_integer(0), "00"},
      {Value::unsigned_integer(23), "17"},
      {Value::unsigned_integer(24), "1818"},
      {Value::unsigned_integer(255), "18ff"},
      {Value::unsigned_integer(256), "190100"},
      {Value::unsigned_integer(65535), "19ffff"},
      {Value::unsigned_integer(65536), "1a00010000"},
      {Value::unsigned_integer(0xFFFFFFFFull), "1affffffff"},
      {Value::unsigned_integer(0x100000000ull), "1b0000000100000000"},
      {Value::unsigned_integer(UINT64_MAX), "1bffffffffffffffff"},
      {Value::integer(-1), "20"},
      {Value::integer(-25), "3818"},
      {Value::integer(INT64_MIN), "3b7fffffffffffffff"},
      {Value::bytes(raw), "420102"},
      {Value::text(""), "60"},
      {Value::text("quorlen"), "6771756f726c656e"},
      {Value::array({}), "80"},
      {Value::array({Value::boolean(true), Value::boolean(false), Value::null()}), "83f5f4f6"},
      {Value::tag(1, Value::unsigned_integer(0)), "c100"},
      // Map entries go out in the byte order of their encoded keys.
      {Value::map({{Value::text("b"), Value::unsigned_integer(1)},
                   {Value::text("a"), Value::unsigned_integer(2)},
                   {Value::unsigned_integer(10), Value::unsigned_integer(0)}}),
       "a30a00616102616201"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded_hex(c.value), c.hex);
}

// Only the head is compared, so each substr length is the head's size in hex digits: 24 characters
// give 78 18, 256 give 79 01 00.
TEST(CborTest, LongTextUsesTheMatchingLengthHead) {
  EXPECT_EQ(encoded_hex(Value::text(std::string(24, 'x'))).substr(0, 4), "7818");
  EXPECT_EQ(encoded_hex(Value::text(std::string(256, 'x'))).substr(0, 6), "790100");
  EXPECT_EQ(encoded_hex(Value::text(std::string(65536, 'x'))).substr(0, 10), "7a00010000");
}

// The innermost empty array counts as a level, so the loop starts at 1: a depth of 3 wraps twice
// and gives [[[]]].
Value nested_arrays(std::size_t depth) {
  Value v = Value::array({});
  for (std::size_t i = 1; i < depth; ++i) v = Value::array({std::move(v)});
  return v;
}

// Rows with two faults fix which one is reported. 821801ff has a long head and then a stray break
// and must be Malformed; 180100 has a long head and a spare byte and must be Trailing.
// NonDeterministic is left for input that is well formed and fully consumed.
TEST(CborTest, ReaderTellsItsFailuresApartInOrder) {
  struct Case {
    std::string hex;
    Strictness strictness;
    ReadFailure failure;
  } cases[] = {
      {"", Strictness::Lenient, ReadFailure::Malformed},
      {"1c", Strictness::Lenient, ReadFailure::Malformed},                // reserved additional information
      {"8201", Strictness::Lenient, ReadFailure::Malformed},              // cut short
      {"5a00000010", Strictness::Lenient, ReadFailure::Malformed},        // length beyond the input
      {"9bffffffffffffffff", Strictness::Lenient, ReadFailure::Malformed},  // count beyond the input
      {"ff", Strictness::Lenient, ReadFailure::Malformed},                // stray break
      {"5f616161ff", Strictness::Lenient, ReadFailure::Malformed},        // text chunk in a byte string
      {"62fffe", Strictness::Lenient, ReadFailure::Malformed},            // text that is not UTF-8
      {"f810", Strictness::Lenient, ReadFailure::Malformed},              // simple value in the long form
      {"bf61", Strictness::Lenient, ReadFailure::Malformed},
      {"0100", Strictness::Lenient, ReadFailure::Trailing},
      {"0100", Strictness::Deterministic, ReadFailure::Trailing},
      {"180100", Strictness::Deterministic, ReadFailure::Trailing},       // trailing is told before the form
      {"1801", Strictness::Deterministic, ReadFailure::NonDeterministic},
      {"9f01ff", Strictness::Deterministic, ReadFailure::NonDeterministic},
      {"7f6161ff", Strictness::Deterministic, ReadFailure::NonDeterministic},
      {"a2616201616102", Strictness::Deterministic, ReadFailure::NonDeterministic},  // keys out of order
      {"a16161190001", Strictness::Deterministic, ReadFailure::NonDeterministic},    // long head inside
      {"a2626161016162f5", Strictness::Deterministic, ReadFailure::NonDeterministic},  // longer key first
      {"821801ff", Strictness::Deterministic, ReadFailure::Malformed},    // a long head, then a stray break
      {"f9000000", Strictness::Deterministic, ReadFailure::Trailing},
  };
  for (const auto& c : cases) {
    auto bytes = from_hex(c.hex);
    auto result = read(bytes, c.strictness);
    ASSERT_FALSE(result.has_value()) << c.hex;
    EXPECT_EQ(result.error().failure, c.failure) << c.hex;
    if (c.failure == ReadFailure::Malformed) {
      EXPECT_FALSE(result.error().description.empty()) << c.hex;
    }
  }
}

// Map keys sort by their encoded bytes: a shorter text sorts first whatever its letters.
TEST(CborTest, DeterministicReaderTakesWhatTheEncoderWrites) {
  // a2616101616102 holds the key "a" twice, with 1 and 2: equal neighbours pass the order check,
  // and both entries must survive for the re-encoded bytes to match.
  for (const char* hex : {"a261620162616102", "a2616101616102", "a1a10102a10103", "f93c00", "f820",
                          "1818", "19ffff", "1a00010000", "c1a0", "3818"}) {
    auto bytes = from_hex(hex);
    auto result = read(bytes, Strictness::Deterministic);
    ASSERT_TRUE(result.has_value()) << hex;
    EXPECT_EQ(*encode(*result), bytes) << hex;
  }
}

// Results are compared as values, so the form of the input leaves no mark: 1801 equals a plain 1,
// and the chunks "a" and "bc" join into "abc". 3903e7 carries 999 and reads as -1 - 999 = -1000.
TEST(CborTest, LenientReaderTakesLongHeadsAndIndefiniteLengths) {
  struct Case {
    const char* hex;
    Value value;
  } cases[] = {
      {"1801", Value::unsigned_integer(1)},
      {"1b0000000000000005", Value::unsigned_integer(5)},
      {"9f0102ff", Value::array({Value::unsigned_integer(1), Value::unsigned_integer(2)})},
      {"7f616161626163ff", Value::text("abc")},
      {"bf6161f5ff", Value::map({{Value::text("a"), Value::boolean(true)}})},
      {"c16161", Value::tag(1, Value::text("a"))},
      {"3903e7", Value::integer(-1000)},
  };
  for (const auto& c : cases) {
    auto bytes = from_hex(c.hex);
    auto result = read(bytes, Strictness::Lenient);
    ASSERT_TRUE(result.has_value()) << c.hex;
    EXPECT_EQ(*result, c.value) << c.hex;
  }
}

TEST(CborTest, DeterministicReaderAcceptsWhatTheEncoderWrites) {
  const Value v = Value::array({Value::text("quorlen.workspace-manifest"), Value::unsigned_integer(1),
                                Value::map({{Value::text("k"), Value::integer(-300)}}),
                                Value::floating(0x3C00, 2), Value::undefined(), Value::simple(40)});
  auto bytes = encode(v);
  ASSERT_TRUE(bytes.has_value());
  auto back = read(*bytes, Strictness::Deterministic);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
}

TEST(CborTest, NestingIsLimitedTo256Levels) {
  // Builds 81, an array of one item, 255 times over; the closing 80 is the 256th level and the
  // deepest accepted. One more 81 in front makes 257.
  std::string ok_hex(255 * 2, '8');
  for (std::size_t i = 1; i < ok_hex.size(); i += 2) ok_hex[i] = '1';
  auto ok = from_hex(ok_hex + "80");
  EXPECT_TRUE(read(ok, Strictness::Deterministic).has_value());
  auto deep = from_hex("81" + ok_hex + "80");
  auto result = read(deep, Strictness::Lenient);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().failure, ReadFailure::Malformed);
  EXPECT_NE(result.error().description.find("nesting deeper than 256 levels"), std::string::npos);

  // The encoder keeps the same limit and returns an error at 257 levels, so it does not write
  // nesting that the reader would refuse.
  EXPECT_TRUE(encode(nested_arrays(256)).has_value());
  auto too_deep = encode(nested_arrays(257));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_FALSE(too_deep.error().empty());
}

}  // namespace
}  // namespace quorlen::workspace::cbor
