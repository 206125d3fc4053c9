#pragma once
// The temporary entries of commits, and reclaiming those a dead process left behind.
//
// A commit holds an exclusive lock on its temporary folder or file (flock on an open file
// description) from just after making it until it is renamed or removed. The kernel drops
// that lock when the process dies, so a temporary whose lock can be taken belongs to no
// running commit. Only names of the client's own patterns are ever considered:
//   .quorlen-creating-<uuid v7>        a workspace being created
//   .quorlen-deleting-<uuid v7>        a workspace being deleted
//   .quorlen-object-<uuid v7>.tmp      a knowledge object being written
//   .canvas-<uuid v7>.tmp              a canvas document being saved
//   <name>.quorlen-noreplace.lock      the lock of a commit to <name>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>

#include "workspace/errors.hpp"
#include "workspace/safe_file.hpp"

namespace quorlen::workspace {

// Opens the temporary at `path` (a folder or a regular file, never through a link) and
// locks it for the caller's commit; the lock ends with the descriptor.
std::expected<UniqueFd, IoError> hold_temporary(const fs::path& path);

// Whether `name` is one of the patterns above.
bool is_commit_leftover_name(std::string_view name);

// A temporary is made a moment before its commit locks it; one named less than this long ago
// (its uuid v7 carries the time) is left alone even when unlocked.
inline constexpr std::chrono::seconds kLeftoverGrace{10};

// Removes the entries of `folder` that match a pattern, are not locked and (for the
// uuid-named ones) are older than `grace`. Never follows a link; an entry that cannot be
// removed is left for the next time. Answers how many entries were removed.
std::size_t reclaim_commit_leftovers(const fs::path& folder,
                                     std::chrono::milliseconds grace = kLeftoverGrace);

// The workspace's own: its metadata folder and every object shard folder.
std::size_t reclaim_workspace_leftovers(const fs::path& workspace,
                                        std::chrono::milliseconds grace = kLeftoverGrace);

}  // namespace quorlen::workspace
