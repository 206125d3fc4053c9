/*
 * Reclaims the temporary folders, temporary files and lock files that dead processes left behind.
 * A pass over a folder first collects the names that match a known pattern and, where a name
 * carries a uuid, are old enough; only then does it lock and remove each entry. Commits take the
 * same kind of lock through hold_temporary, so a refused lock marks an entry that is still in use.
 * An entry that cannot be examined, locked or removed is skipped and does not end the pass.
 */
#include "workspace/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "workspace/commit.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {

namespace {

struct Pattern {
  std::string_view prefix;
  std::string_view suffix;
};

constexpr Pattern kUuidNamed[] = {
    {".quorlen-creating-", ""},
    {".quorlen-deleting-", ""},
    {".quorlen-object-", ".tmp"},
    {".canvas-", ".tmp"},
};

// The uuid of a uuid-named leftover, when `name` is one.
std::optional<Uuid> leftover_uuid(std::string_view name) {
  for (const auto& pattern : kUuidNamed) {
    if (!name.starts_with(pattern.prefix) || !name.ends_with(pattern.suffix)) continue;
    // Keeps the subtraction below from wrapping around should a pattern's prefix and suffix
    // overlap in a short name.
    if (name.size() < pattern.prefix.size() + pattern.suffix.size()) continue;
    const auto middle = name.substr(pattern.prefix.size(),
                                    name.size() - pattern.prefix.size() - pattern.suffix.size());
    auto id = parse_uuid(middle);
    // Formatting the parsed uuid again admits only the exact spelling that format_uuid gives. The
    // high half of byte 6 is the uuid version, so 0x7a passes and 0x4a does not; other versions do
    // not begin with the time that uuid_millis reads.
    if (id && format_uuid(*id) == middle && ((*id)[6] >> 4) == 7) return id;
  }
  return std::nullopt;
}

// The name must be longer than the suffix, since a lock file is named after the target of its
// commit.
bool is_lock_name(std::string_view name) {
  return name.size() > kNoReplaceLockSuffix.size() && name.ends_with(kNoReplaceLockSuffix);
}

// A version 7 uuid begins with 48 bits of Unix milliseconds, highest byte first. Six bytes 00 00
// 00 00 01 02 give 258.
std::int64_t uuid_millis(const Uuid& id) {
  std::int64_t millis = 0;
  for (int i = 0; i < 6; ++i) millis = (millis << 8) | id[static_cast<std::size_t>(i)];
  return millis;
}

// With a grace of 10 seconds, a name made 12 seconds ago passes and one made 3 seconds ago does
// not. A name one hour ahead is still too young, as the difference is negative, while one two days
// ahead passes.
bool old_enough(const Uuid& id, std::chrono::milliseconds grace) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto made = uuid_millis(id);
  // A name from the future is from a clock that was put back: only its lock tells.
  return made > now + std::chrono::milliseconds(std::chrono::hours(24)).count() ||
         now - made >= grace.count();
}

// O_NONBLOCK keeps the open from waiting on a FIFO, and LOCK_NB keeps the lock from waiting on its
// holder. The lock lasts as long as the returned descriptor.
std::optional<UniqueFd> try_lock(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return held;
}

}  // namespace

// Opens and locks just as try_lock does, but reports why it failed. A lock held elsewhere is an
// error at once, not a wait.
std::expected<UniqueFd, IoError> hold_temporary(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  UniqueFd held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::unexpected(IoError::from_errno(errno));
  return held;
}

bool is_commit_leftover_name(std::string_view name) {
  return leftover_uuid(name).has_value() || is_lock_name(name);
}

std::size_t reclaim_commit_leftovers(const fs::path& folder, std::chrono::milliseconds grace) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  // On success the stream owns dir_fd and closedir closes it; only the failure branch closes it by
  // hand.
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  // The names are copied because the next readdir may overwrite the entry, and removal waits until
  // the folder is no longer being read.
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (const auto id = leftover_uuid(name)) {
      if (old_enough(*id, grace)) candidates.emplace_back(name);
    } else if (is_lock_name(name)) {
      // A lock name carries no time, so the grace cannot apply and the lock alone decides.
      candidates.emplace_back(name);
    }
  }
  ::closedir(dir);

  std::size_t removed = 0;
  for (const auto& name : candidates) {
    const fs::path path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    // The client makes only folders and regular files under these names.
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    // Held while it is removed, so a commit that takes the same lock file over meanwhile
    // sees the name gone and makes a new one.
    auto held = try_lock(path);
    if (!held) continue;
    const bool gone = S_ISDIR(info.st_mode) ? remove_tree_no_follow(path).has_value()
                                            : ::unlink(path.c_str()) == 0;
    if (gone) ++removed;
  }
  return removed;
}

std::size_t reclaim_workspace_leftovers(const fs::path& workspace, std::chrono::milliseconds grace) {
  std::size_t removed = reclaim_commit_leftovers(workspace / ".quorlen", grace);
  // objects/<shard>/<shard>/: the leftovers sit beside the objects they were to become.
  const fs::path root = workspace / "objects";
  std::error_code ec;
  for (fs::directory_iterator first(root, ec), end; !ec && first != end; first.increment(ec)) {
    if (!first->is_directory(ec) || first->is_symlink(ec)) continue;
    removed += reclaim_commit_leftovers(first->path(), grace);
    // Its own error code, so that trouble in one shard folder does not end the outer walk.
    std::error_code inner;
    for (fs::directory_iterator second(first->path(), inner); !inner && second != end;
         second.increment(inner)) {
      // is_directory follows links, so a link to a folder has to be ruled out separately.
      if (!second->is_directory(inner) || second->is_symlink(inner)) continue;
      removed += reclaim_commit_leftovers(second->path(), grace);
    }
  }
  return removed;
}

}  // namespace quorlen::workspace
