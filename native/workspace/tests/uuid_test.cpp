/*
 * Pins the accepted UUID spellings and the version-7 layout: text is parsed and formatted back to
 * one canonical string, and fixed inputs make the generated bytes predictable.
 */
#include <gtest/gtest.h>

#include "workspace/uuid.hpp"

namespace quorlen::workspace {
namespace {

TEST(UuidTest, ParsesTheFourTextFormsToOneValue) {
  const std::string canonical = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  for (const std::string& form :
       {canonical, std::string("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B"), std::string("0190a1b2c3d47e5f8a9b0c1d2e3f4a5b"),
        "{" + canonical + "}", "urn:uuid:" + canonical, std::string("urn:uuid:0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B")}) {
    auto id = parse_uuid(form);
    ASSERT_TRUE(id.has_value()) << form;
    EXPECT_EQ(format_uuid(*id), canonical) << form;
  }
}

TEST(UuidTest, RefusesOtherForms) {
  // Near misses matter here: the last entry has the right 36 characters, but its second hyphen
  // sits one place late.
  for (const std::string_view form :
       {"", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5", " 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
        "URN:UUID:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
        "(0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b)", "0190a1b2c3d4-7e5f-8a9b-0c1d2e3f4a5bxx",
        "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g", "{0190a1b2c3d47e5f8a9b0c1d2e3f4a5b}", "0190a1b2-c3d47-e5f-8a9b-0c1d2e3f4a5b"}) {
    EXPECT_FALSE(parse_uuid(form).has_value()) << form;
  }
}

TEST(UuidTest, VersionSevenCarriesTheMillisecondsVersionAndVariant) {
  std::array<std::uint8_t, 10> random;
  random.fill(0xFF);
  // With every random bit set, the overwritten bits show: 0xFF becomes 0x7F in byte 6 and 0xBF in
  // byte 8.
  const Uuid id = uuid_v7_from(0x0123456789ABull, random);
  EXPECT_EQ(format_uuid(id), "01234567-89ab-7fff-bfff-ffffffffffff");
  const Uuid fresh = new_uuid_v7();
  EXPECT_EQ(fresh[6] >> 4, 7);
  EXPECT_EQ(fresh[8] & 0xC0, 0x80);
  // Both calls may fall in the same millisecond, so the random bits must tell them apart.
  EXPECT_NE(fresh, new_uuid_v7());
}

}  // namespace
}  // namespace quorlen::workspace
