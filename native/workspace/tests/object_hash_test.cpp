#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "workspace/blake3_digest.hpp"

namespace quorlen::workspace {
namespace {

// Digests computed by the b3sum tool over inputs whose byte i is i mod 251, at the sizes
// around the 1 KiB chunk boundaries and at the object limits.
TEST(ObjectHash, MatchesIndependentToolAtChunkBoundariesAndLimits) {
  struct Case {
    std::size_t size;
    const char* hex;
  };
  const Case cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {196608, "88939057eab3697bc0f667ad559433aad6e7a1bf5172aa28cc5420785b1e368c"},
      {262144, "d57dc906e20d3fd326ffaa85535500486f46a0979f5a323f028dcabfd381fd4a"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> input(c.size);
    for (std::size_t i = 0; i < c.size; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
    EXPECT_EQ(blake3_hex(blake3_digest(input)), c.hex) << "size " << c.size;
  }
}

}  // namespace
}  // namespace quorlen::workspace
