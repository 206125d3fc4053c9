#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <random>
#include <string>

namespace {

using quorlen::text::is_valid_utf8;

// ICU's decoder one code point at a time: what the check must agree with.
bool reference_valid(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

struct Sequence {
  const char* name;
  std::string bytes;
  bool valid;
};

const Sequence kSequences[] = {
    {"two bytes", "\xC3\xA9", true},
    {"three bytes", "\xE2\x80\x93", true},
    {"four bytes", "\xF0\x9F\x98\x80", true},
    {"highest scalar", "\xF4\x8F\xBF\xBF", true},
    {"noncharacter", "\xEF\xBF\xBF", true},
    {"lone continuation", "\x80", false},
    {"overlong slash", "\xC0\xAF", false},
    {"overlong three", "\xE0\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"cut short", "\xE2\x80", false},
    {"invalid lead", "\xFF", false},
};

// The ASCII run is passed in blocks: a sequence must be found at every offset around a
// block's edges, with ASCII before and after it.
TEST(Utf8Check, FindsEverySequenceAtEveryOffset) {
  for (const auto& sequence : kSequences) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + sequence.bytes + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), sequence.valid)
            << sequence.name << " after " << before << " bytes, " << after << " after it";
      }
    }
  }
  // A cut sequence at the very end of a long ASCII run.
  EXPECT_FALSE(is_valid_utf8(std::string(64, 'a') + "\xF0\x9F\x98"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'a')));
}

TEST(Utf8Check, AgreesWithTheDecoderOnRandomText) {
  std::mt19937 random(7);
  const std::string pieces[] = {"a", "bcdefghijk", "\xC3\xA9", "\xE2\x80\x93", "\xF0\x9F\x98\x80",
                                "\x80", "\xED\xA0\x80", "\xC0", "\xF4\x90\x80\x80", "\x7F", std::string(1, '\0')};
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
      // Mostly valid pieces, an invalid one now and then.
      const std::size_t pick = random() % 16 < 14 ? random() % 5 : random() % std::size(pieces);
      text += pieces[pick];
    }
    ASSERT_EQ(is_valid_utf8(text), reference_valid(text)) << testing::PrintToString(text);
  }
}

}  // namespace
