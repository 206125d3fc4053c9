#pragma once
// Moving a finished temporary folder or file to its final name without ever replacing what
// is already there; the temporary names of creation and deletion; the creation clock.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

inline constexpr std::string_view kNoReplaceLockSuffix = ".quorlen-noreplace.lock";

// Moves `source` to `destination` unless anything (a dangling link and an empty folder
// included) exists there. Commits naming the same destination exclude each other through
// the lock file "<name>.quorlen-noreplace.lock" beside the destination, held locked while a
// commit runs and removed when it ends; one left by a process that died is taken over.
std::expected<void, IoError> commit_without_replace(const fs::path& source, const fs::path& destination);

// Tests only: called while a commit holds its lock, before it looks at the destination.
extern void (*commit_pause_for_tests)();

// A rename that fails with already-exists instead of replacing an existing destination.
std::expected<void, IoError> rename_no_replace(const fs::path& source, const fs::path& destination);

// commit_without_replace for a new workspace: an existing destination (or one being
// committed) is WorkspaceExists, anything else an I/O error at the destination.
WorkspaceResult<void> commit_workspace_directory(const fs::path& temporary, const fs::path& destination);

// "<parent>/.quorlen-creating-<uuid v7>" and "<library>/.quorlen-deleting-<uuid v7>";
// nothing is created.
fs::path temporary_creation_path(const fs::path& parent);
fs::path temporary_deletion_path(const fs::path& library);

// Whole milliseconds since the Unix epoch; ClockBeforeEpoch before 1970.
WorkspaceResult<std::uint64_t> now_unix_millis();
// The same reading for a given clock value in nanoseconds since the epoch.
WorkspaceResult<std::uint64_t> unix_millis_from_nanos(__int128 nanos_since_epoch);

}  // namespace quorlen::workspace
