// The document shape checker against the general parser's reading of the same bytes: the
// cases where JSON readers commonly part ways, then many random variations of them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "workspace/object_json_shape.hpp"
#include "workspace/tests/json_shape_reference.hpp"

namespace quorlen::workspace {
namespace {

using testing::reference_shape;
constexpr auto kOk = JsonShape::versioned_elements;
constexpr auto kBad = JsonShape::invalid_json;
constexpr auto kOther = JsonShape::unsupported_schema;

// Gives a result as text, so that a failed EXPECT_EQ prints the outcome by name. Anything other
// than kOk and kBad becomes "unsupported_schema", so a further enumerator would compare equal to
// kOther until it has a branch here.
const char* name(JsonShape s) {
  return s == kOk ? "versioned_elements" : s == kBad ? "invalid_json" : "unsupported_schema";
}

TEST(DocumentShape, ReadsJsonAsTheGeneralParserDoes) {
  using namespace std::string_literals;
  // kBad stands for text refused as JSON, kOther for valid JSON of the wrong shape: a version of
  // 1.0 or 1e0 gives kOther, as only a plain integer 1 counts, while 01 gives kBad. Numbers must
  // fit a double, whose largest value is about 1.798e308: 0.0001e310 is 1e306 and passes, 308
  // nines stay just below 1e308 and pass, 309 nines come close to 1e309 and fail. Underflow is no
  // error, so 4e-400 passes.
  const struct {
    // Held as std::string so that the rows with the s suffix keep their null bytes and what
    // follows them; a plain literal would end at the first null.
    std::string text;
    JsonShape expected;
  } cases[] = {
      {R"({"version":1,"elements":[]})", kOk},
      {" \t\r\n{ \"elements\" : [ 1 , [ ] , { } ] , \"version\" : 1 } \n", kOk},
      {R"({"version":1,"elements":[],"version":2})", kOther},  // the last repeated name counts
      {R"({"version":2,"version":1,"elements":[]})", kOk},
      {R"({"vers\u0069on":1,"el\/ements":[],"elements":[]})", kOk},  // names compared decoded
      {R"({"version":1,"elements":{"elements":[]}})", kOther},
      {R"({"version":1.0,"elements":[]})", kOther},
      {R"({"version":1e0,"elements":[]})", kOther},
      {R"({"version":-1,"elements":[]})", kOther},
      {R"({"version":"1","elements":[]})", kOther},
      {R"({"version":1})", kOther},
      {R"([{"version":1,"elements":[]}])", kOther},
      {R"("text")", kOther},
      {"1", kOther},
      {"", kBad},
      {"   ", kBad},
      {R"({"version":1,"elements":[],})", kBad},
      {R"({"version":1,"elements":[1,]})", kBad},
      {R"({"version":01,"elements":[]})", kBad},
      {R"({"version":1,"elements":[-]})", kBad},
      {R"({"version":1,"elements":[1.]})", kBad},
      {R"({"version":1,"elements":[.5]})", kBad},
      {R"({"version":1,"elements":[1e]})", kBad},
      {R"({"version":1,"elements":[+1]})", kBad},
      {R"({"version":1,"elements":[1e308, -1.7976931348623157e308, 4e-400]})", kOk},
      {R"({"version":1,"elements":[1e309]})", kBad},  // overflows a double
      {R"({"version":1,"elements":[-2e308]})", kBad},
      {R"({"version":1,"elements":[0.0001e310, 18446744073709551616]})", kOk},
      {"{\"version\":1,\"elements\":[" + std::string(309, '9') + "]}", kBad},
      {"{\"version\":1,\"elements\":[" + std::string(308, '9') + "]}", kOk},
      {R"({"version":1,"elements":[tru]})", kBad},
      {R"({"version":1,"elements":[nul, false]})", kBad},
      {R"({"version":1,"elements":[true,false,null]})", kOk},
      {R"({"version":1,"elements":["\ud83d\ude00 \u0000 \/ \b\f\n\r\t"]})", kOk},
      {R"({"version":1,"elements":["\ud83d"]})", kBad},  // a high half alone
      {R"({"version":1,"elements":["\ude00"]})", kBad},  // a low half alone
      {R"({"version":1,"elements":["\ud83d\u0041"]})", kBad},
      {R"({"version":1,"elements":["\x"]})", kBad},
      {R"({"version":1,"elements":["\u12G4"]})", kBad},
      {"{\"version\":1,\"elements\":[\"tab\there\"]}", kBad},  // a raw control character
      {"{\"version\":1,\"elements\":[\"\x7f\"]}", kOk},
      {"{\"version\":1,\"elements\":[\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"]}", kOk},

      {"{\"version\":1,\"elements\":[\"\xc0\xaf\"]}", kBad},        // overlong
      {"{\"version\":1,\"elements\":[\"\xed\xa0\x80\"]}", kBad},    // a surrogate
      {"{\"version\":1,\"elements\":[\"\xf4\x90\x80\x80\"]}", kBad},  // above U+10FFFF
      {"{\"version\":1,\"elements\":[\"\xe2\x82\"]}", kBad},        // cut short
      {"{\"version\":1,\"elements\":[\"\x80\"]}", kBad},
      {"{\"version\":1,\"elements\":[]}\xc3\xa9", kBad},
      {"\xef\xbb\xbf{\"version\":1,\"elements\":[]}", kBad},  // a byte-order mark
      {"{\"version\":1,\"elements\":[]}\0trailing"s, kOk},   // a null byte ends the text
      {"{\"version\":1,\"elements\":[\0]}"s, kBad},
      {R"({"version":1,"elements":[]} {})", kBad},
      {R"({"version":1 "elements":[]})", kBad},
      {R"({"version" 1,"elements":[]})", kBad},
      {R"({version:1,"elements":[]})", kBad},
      {R"({"version":1,"elements":[]})", kOk},
  };
  for (const auto& c : cases) {
    // The deepest row nests three levels, so a limit of 8 never decides a result here.
    EXPECT_EQ(name(check_versioned_elements_json(c.text, 8)), name(c.expected)) << c.text;
    // The reference must give the same hand-written answers, which is what makes it fit to judge
    // the random documents further down.
    EXPECT_EQ(name(reference_shape(c.text, 8)), name(c.expected)) << "reference: " << c.text;
  }
}

TEST(DocumentShape, NestingIsBoundedAtTheGivenDepth) {
  // The top object and `levels - 1` arrays inside "elements": `levels` levels deep.
  const auto nested = [](std::size_t levels) {
    // For example, nested(3) is {"version":1,"elements":[[]]}, the object and two arrays. The
    // smallest usable argument is 2: with 1 there would be no value after "elements", and with 0
    // the unsigned subtraction would wrap.
    return R"({"version":1,"elements":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  for (const std::size_t depth : {2, 3, 8, 128}) {
    for (const std::size_t levels : {depth - 1, depth, depth + 1}) {
      // Depth 2 yields levels 1, which nested() cannot express as valid JSON.
      if (levels < 2) continue;
      // The limit is inclusive, and going one level past it counts as invalid JSON, not as an
      // unsupported schema.
      const JsonShape expected = levels <= depth ? kOk : kBad;
      EXPECT_EQ(name(check_versioned_elements_json(nested(levels), depth)), name(expected))
          << depth << " " << levels;
      EXPECT_EQ(name(reference_shape(nested(levels), depth)), name(expected)) << depth << " " << levels;
    }
  }
  // At depth 1 the top object alone still fits, so "{}" is read and fails only for its missing
  // members. One array inside it is already too deep, and depth 0 admits no container at all.
  EXPECT_EQ(name(check_versioned_elements_json("{}", 1)), name(kOther));
  EXPECT_EQ(name(check_versioned_elements_json(nested(2), 1)), name(kBad));
  EXPECT_EQ(name(check_versioned_elements_json("[]", 0)), name(kBad));
}

// Random edits of valid and nearly valid documents, each read by both.
TEST(DocumentShape, AgreesWithTheGeneralParserOnRandomVariations) {
  // The third seed starts out unsupported because its last version is 1.0, but one edit inside
  // that second name makes the earlier version count and the document valid.
  const std::vector<std::string> seeds = {
      R"({"version":1,"elements":[{"id":"a","x":12.5,"y":-3,"text":"lorem \u00e9 \ud83d\ude00"},[true,false,null],1e5]})",
      "{\"version\":1,\"elements\":[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",{\"k\":[[{}]]}]}",
      R"({"el\u0065ments":[],"version":1,"version":1.0})",
  };
  static constexpr char kAlphabet[] = "{}[]:,\"\\/ .-+eE0123456789tfnrulsabu\x00\x1f\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc3\xe0\xe2\xed\xf0\xf4\xf5\xff";
  // The fixed seed and the plain remainders, in place of library distributions, give the same
  // documents on every run, so a failure can be repeated.
  std::mt19937 random(20261216);
  std::size_t agreed = 0;
  for (int round = 0; round < 40'000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which lets an insertion append. Replacing and erasing
      // have no byte there and leave the text as it is.
      const std::size_t at = random() % (text.size() + 1);
      // The alphabet contains a null byte, so its length comes from sizeof, less the terminator;
      // strlen would stop halfway.
      const char c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
      switch (random() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    // Depths run from 3 to 7. The second seed nests six levels, so even unedited it is refused at
    // 3 to 5 and accepted at 6 and 7.
    const std::size_t depth = 3 + random() % 5;
    const JsonShape fast = check_versioned_elements_json(text, depth);
    const JsonShape general = reference_shape(text, depth);
    // Stops at the first disagreement; PrintToString escapes the control and non-ASCII bytes an
    // edit may have put in.
    ASSERT_EQ(name(fast), name(general)) << "depth " << depth << ": " << ::testing::PrintToString(text);
    agreed += fast == kOk;
  }
  // The edits leave enough documents whole for the comparison to cover valid ones too.
  EXPECT_GT(agreed, 1'000u);
}

}  // namespace
}  // namespace quorlen::workspace
