// libFuzzer target: the knowledge-object reader over arbitrary bytes. Every input must be
// answered (object or refusal) without a crash, and an accepted object must encode again
// into bytes the reader accepts with the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "workspace/blake3_digest.hpp"
#include "workspace/object_format.hpp"

namespace {

using namespace quorlen::workspace;

constexpr std::string_view kPathMismatch = "The object path does not match its identifier.";

// Mutations almost always break a section digest, which would stop the reader long before
// the payloads; a second pass with the digests recomputed reaches the CBOR and JSON checks.
std::vector<std::uint8_t> with_fixed_digests(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  if (out.size() < 8) return out;
  const std::size_t count = (std::size_t{out[6]} << 8) | out[7];
  for (std::size_t i = 0; i < count && i < 32 && 8 + 48 * (i + 1) <= out.size(); ++i) {
    std::uint8_t* d = out.data() + 8 + 48 * i;
    const std::uint64_t start = (std::uint64_t{d[8]} << 24) | (d[9] << 16) | (d[10] << 8) | d[11];
    const std::uint64_t length = (std::uint64_t{d[12]} << 24) | (d[13] << 16) | (d[14] << 8) | d[15];
    if (start + length > out.size()) continue;
    const auto digest = blake3_digest(std::span<const std::uint8_t>(out).subspan(start, length));
    std::memcpy(d + 16, digest.data(), digest.size());
  }
  return out;
}

void check(std::span<const std::uint8_t> bytes) {
  auto first = decode_knowledge_object("objects/00/00/unknown.qko", bytes);
  if (first) std::abort();  // no identifier hashes to that path
  const std::string message = first.error().display();
  if (message.empty()) std::abort();
  if (!message.ends_with(kPathMismatch)) return;
  // Everything but the place passed: find the identifier and read it at its own place.
  for (std::size_t i = 0; i + 16 <= bytes.size(); ++i) {
    Uuid id{};
    std::memcpy(id.data(), bytes.data() + i, 16);
    if ((id[6] >> 4) != 7) continue;
    auto object = decode_knowledge_object(knowledge_object_path(id), bytes);
    if (!object) continue;
    auto again = encode_knowledge_object(*object);
    if (!again) std::abort();
    auto reread = decode_knowledge_object(knowledge_object_path(id), *again);
    if (!reread || reread->id != object->id || reread->title != object->title ||
        reread->document != object->document || reread->created != object->created)
      std::abort();
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check(bytes);
  const auto fixed = with_fixed_digests(bytes);
  check(fixed);
  return 0;
}
