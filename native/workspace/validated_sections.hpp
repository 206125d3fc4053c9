#pragma once
// Document sections this process has already checked in full, by the BLAKE3 digest of
// their bytes: written by it (checked before encoding) or read and checked by it. A read
// computes every section's digest anyway; when the document's is known here, the same
// bytes passed the JSON and UTF-8 checks before and they are not run again.
#include "workspace/blake3_digest.hpp"

namespace quorlen::workspace::validated_sections {

bool contains(const Blake3Digest& digest);
void remember(const Blake3Digest& digest);
// Forgets every digest (for tests and benchmarks that measure the full checks).
void forget_all();

}  // namespace quorlen::workspace::validated_sections
