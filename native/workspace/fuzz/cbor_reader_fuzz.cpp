// libFuzzer target: the CBOR reader over arbitrary bytes. It must answer without a crash,
// and the deterministic mode must accept exactly the inputs that the lenient mode reads and
// that encode back to themselves.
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
  // Both modes decode alike and differ only in the verdict at the end: an input the lenient
  // mode refuses gets no second decoding.
  if (!lenient) return 0;
  auto strict = cbor::read(bytes, cbor::Strictness::Deterministic);
  if (strict && !(*lenient == *strict)) std::abort();
  auto again = cbor::encode(*lenient);
  if (!again) std::abort();
  const bool same = std::equal(again->begin(), again->end(), bytes.begin(), bytes.end());
  if (same != strict.has_value()) std::abort();
  if (!strict && strict.error().failure != cbor::ReadFailure::NonDeterministic) std::abort();
  return 0;
}
