#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "workspace/cbor.hpp"
#include "workspace/object_format.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;

// Every input the fuzzers ever stopped on stays here and must be answered without a crash:
// the object reader refuses it or reads it, the CBOR reader decodes it or names its fault.
TEST(ObjectFuzzRegressions, KeptInputsAreAnsweredWithoutCrashing) {
  const fs::path folder = QUORLEN_OBJECT_FUZZ_REGRESSIONS;
  if (!fs::exists(folder)) GTEST_SKIP() << "no regression inputs kept";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto object = decode_knowledge_object("objects/00/00/fuzz.qko", bytes);
    if (!object) {
      EXPECT_FALSE(object.error().display().empty()) << entry.path();
    }
    auto value = cbor::read(bytes, cbor::Strictness::Deterministic);
    if (value) {
      auto again = cbor::encode(*value);
      EXPECT_TRUE(again.has_value()) << entry.path();
    }
  }
}

}  // namespace
}  // namespace quorlen::workspace
