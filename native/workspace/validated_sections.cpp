#include "workspace/validated_sections.hpp"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace quorlen::workspace::validated_sections {

namespace {

struct DigestHash {
  std::size_t operator()(const Blake3Digest& digest) const {
    // A BLAKE3 digest is uniformly distributed: any eight of its bytes are a good hash.
    std::size_t h = 0;
    std::memcpy(&h, digest.data(), sizeof h);
    return h;
  }
};

// Bounded: a long session that reads many distinct documents starts over rather than
// growing (32 bytes a digest, so the cap holds well under a few MiB).
constexpr std::size_t kMaxDigests = 16'384;

std::mutex g_mutex;
std::unordered_set<Blake3Digest, DigestHash>& digests() {
  static std::unordered_set<Blake3Digest, DigestHash> set;
  return set;
}

}  // namespace

bool contains(const Blake3Digest& digest) {
  std::lock_guard lock(g_mutex);
  return digests().contains(digest);
}

void remember(const Blake3Digest& digest) {
  std::lock_guard lock(g_mutex);
  auto& set = digests();
  if (set.size() >= kMaxDigests) set.clear();
  set.insert(digest);
}

void forget_all() {
  std::lock_guard lock(g_mutex);
  digests().clear();
}

}  // namespace quorlen::workspace::validated_sections
