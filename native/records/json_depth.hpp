#pragma once
// How deep a JSON text nests, found before anything is built from it. The JSON library
// copies, compares and writes values by recursion, one stack frame per level, so a value
// from outside nesting thousands of levels deep would end the process at its first copy.
#include <cstddef>
#include <string_view>

namespace quorlen::records {

// Far above what any record of the service, a node, the page or a stored file nests
// (the deepest needs fewer than ten levels), far below what the stack could take.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in `text` opens more than `limit` levels deep. Reads the
// bytes once and builds nothing; says nothing else about whether `text` is JSON.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace quorlen::records
