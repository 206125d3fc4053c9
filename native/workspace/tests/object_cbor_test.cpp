/*
 * Checks the CBOR encoder against fixed bytes, then reads most of those bytes back under the
 * deterministic rules. The integer and text cases sit on both sides of each point where the length
 * of an item's head changes. The last cases encode whole metadata and document arrays, so a change
 * in field order or head size shows up as a byte difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/cbor.hpp"

namespace quorlen::workspace {
namespace {

// Takes two digits per byte, so "18ff" gives 0x18, 0xff. A lone last digit is dropped, and
// std::stoi throws on text that does not start with a hex digit.
std::vector<std::uint8_t> unhex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Expected bytes written by the python3-cbor2 encoder in canonical mode.
TEST(ObjectCbor, IntegerHeadsMatchIndependentEncoder) {
  // The flag selects UINT64_MAX, which does not fit the signed value field.
  struct Case {
    std::int64_t value;
    bool is_unsigned_max;
    const char* hex;
  };
  // Values up to 23 fit in the first byte and 24 needs a second. A negative n is stored as -1 - n,
  // so -25 carries 24 and becomes 38 18.
  const Case cases[] = {
      {0, false, "00"},           {23, false, "17"},           {24, false, "1818"},
      {255, false, "18ff"},       {256, false, "190100"},      {65535, false, "19ffff"},
      {65536, false, "1a00010000"}, {4294967295, false, "1affffffff"},
      {4294967296, false, "1b0000000100000000"}, {0, true, "1bffffffffffffffff"},
      {-1, false, "20"},          {-24, false, "37"},          {-25, false, "3818"},
      {-256, false, "38ff"},      {-257, false, "390100"},
      {INT64_MIN, false, "3b7fffffffffffffff"},
  };
  for (const auto& c : cases) {
    cbor::Encoder encoder;
    if (c.is_unsigned_max)
      encoder.unsigned_integer(UINT64_MAX);
    else
      encoder.integer(c.value);
    const auto expected = unhex(c.hex);
    EXPECT_EQ(encoder.bytes_written(), expected) << c.hex;
    auto read = cbor::read(expected, cbor::Strictness::Deterministic);
    ASSERT_TRUE(read.has_value()) << c.hex;
    EXPECT_TRUE(read->is_integer());
  }
}

TEST(ObjectCbor, TextHeadsAndPayloadArraysMatchIndependentEncoder) {
  struct Case {
    std::size_t length;
    const char* head_hex;  // first bytes of the encoding of "x" repeated
  };
  const Case texts[] = {{0, "60"},          {1, "6178"},         {23, "777878787878"},
                        {24, "781878787878"}, {255, "78ff78787878"}, {256, "790100787878"},
                        {65535, "79ffff787878"}, {65536, "7a0001000078"}};
  for (const auto& c : texts) {
    cbor::Encoder encoder;
    encoder.text(std::string(c.length, 'x'));
    const auto& written = encoder.bytes_written();
    const auto head = unhex(c.head_hex);
    // Stops the test before std::equal could read past the end of a shorter output.
    ASSERT_GE(written.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), written.begin())) << c.length;
    auto read = cbor::read(written, cbor::Strictness::Deterministic);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->string_data().size(), c.length);
  }

  std::vector<std::uint8_t> id(16);
  for (int i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(i);
  cbor::Encoder metadata;
  // array_head writes only the count, so exactly five items have to follow it.
  metadata.array_head(5).text("quorlen.knowledge-object").unsigned_integer(1).bytes(id).text("Notes").unsigned_integer(1700000000000);
  EXPECT_EQ(metadata.bytes_written(),
            unhex("85781871756f726c656e2e6b6e6f776c656467652d6f626a6563740150000102030405060708090a0b0c0d0e0f"
                  "654e6f7465731b0000018bcfe56800"));
  cbor::Encoder document;
  document.array_head(3).text("quorlen.object-document").unsigned_integer(1).text(R"({"version":1,"elements":[]})");
  EXPECT_EQ(document.bytes_written(),
            unhex("837771756f726c656e2e6f626a6563742d646f63756d656e7401781b7b2276657273696f6e223a312c22656c65"
                  "6d656e7473223a5b5d7d"));
  cbor::Encoder utf8;
  // Seven characters but eleven UTF-8 bytes, and the head 6b counts the bytes.
  utf8.text("Grüße ✓");
  EXPECT_EQ(utf8.bytes_written(), unhex("6b4772c3bcc39f6520e29c93"));
}

}  // namespace
}  // namespace quorlen::workspace
