// libFuzzer target: the CBOR reader over arbitrary bytes. Both strictness modes must answer
// without a crash; whatever the deterministic mode accepts must encode back to the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "workspace/cbor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen::workspace;
  const std::span<const std::uint8_t> bytes(data, size);
  auto lenient = cbor::read(bytes, cbor::Strictness::Lenient);
  auto strict = cbor::read(bytes, cbor::Strictness::Deterministic);
  if (strict) {
    if (!lenient || !(*lenient == *strict)) std::abort();
    auto again = cbor::encode(*strict);
    if (!again || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  }
  return 0;
}
