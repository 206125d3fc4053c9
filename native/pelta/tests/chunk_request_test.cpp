/*
 * Checks how the headers and body of a chunk request are read, from the two decoders underneath up
 * to text_header, decimal_header and chunk_bytes. Tables pin what the decoders accept, and the
 * last test shows which error each kind of bad header or body gives.
 */
#include "pelta/chunk_request.hpp"

#include <gtest/gtest.h>

#include "app/header_values.hpp"

namespace quorlen::pelta {
namespace {

// "YQ" is the bits 011000 010000: eight make "a" and the four left over are zero. "YR" ends in
// 0001, so it is refused, and each byte string keeps a single spelling.
TEST(DecodeBase64UrlUnpadded, Table) {
  const struct {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"YWJj", "abc"},
      {"-_8", "\xfb\xff"},
      {"YQ==", std::nullopt},   // padding
      {"YR", std::nullopt},     // stray low bits
      {"Y", std::nullopt},      // a lone last character
      {"+/8", std::nullopt},    // standard alphabet
      {"YW J", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::decode_base64url_unpadded(c.text), c.decoded) << c.text;
}

// One leading plus and leading zeros are accepted. The value one above the 64-bit maximum is
// refused and does not wrap to 0.
TEST(ParseDecimalU64, Table) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_decimal_u64(c.text), c.value) << c.text;
}

TEST(ChunkRequest, HeadersAndBody) {
  app::RawBody request;
  request.headers = {{"x-quorlen-file-name", "YQ"}, {"x-quorlen-bad", "caf\xc3\xa9"},
                     {"x-quorlen-latin", "_w"},  // decodes to the byte 0xFF: not UTF-8
                     {"x-quorlen-offset", "+5"}, {"x-quorlen-total", "5 "}};
  EXPECT_EQ(text_header(request, "x-quorlen-file-name").value(), "a");
  EXPECT_EQ(text_header(request, "x-quorlen-missing").error(), kMetadataIncomplete);
  EXPECT_EQ(text_header(request, "x-quorlen-bad").error(), kMetadataInvalid);
  EXPECT_EQ(text_header(request, "x-quorlen-latin").error(), kMetadataInvalid);
  EXPECT_EQ(decimal_header(request, "x-quorlen-offset", "bad").value(), 5u);
  // A value that is not a number gives the caller's sentence, while a missing or non-ASCII header
  // gives a shared metadata error, as the next line shows.
  EXPECT_EQ(decimal_header(request, "x-quorlen-total", "bad").error(), "bad");
  EXPECT_EQ(decimal_header(request, "x-quorlen-bad", "bad").error(), kMetadataInvalid);

  std::vector<std::uint8_t> storage;
  request.bytes = {1, 2, 3};
  EXPECT_EQ(chunk_bytes(request, storage, "data").value().size(), 3u);
  // This header switches chunk_bytes from taking the body as it is to reading it as a JSON array
  // of byte values from 0 to 255.
  request.headers.emplace_back("content-type", "application/json");
  const struct {
    const char* body;
    bool ok;
    std::size_t size;
  } json_cases[] = {{"[]", true, 0}, {"[0, 255, 7]", true, 3}, {"[1, 2, 256]", false, 0},
                    {"[\"1\"]", false, 0}, {"[-1]", false, 0}, {"[1.5]", false, 0},
                    {"{}", false, 0}, {"[1", false, 0}};
  // The same storage serves each case, so a longer earlier result must not show up in a later one.
  for (const auto& c : json_cases) {
    request.bytes.assign(c.body, c.body + std::strlen(c.body));
    const auto bytes = chunk_bytes(request, storage, "data");
    ASSERT_EQ(bytes.has_value(), c.ok) << c.body;
    if (c.ok) EXPECT_EQ(bytes->size(), c.size);
    else EXPECT_EQ(bytes.error(), "data");
  }
}

}  // namespace
}  // namespace quorlen::pelta
