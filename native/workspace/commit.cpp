#include "workspace/commit.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quorlen::workspace {

namespace {

// The lock of one commit: the lock file, held with an exclusive lock on its open file
// description. The kernel drops that lock when the process dies, so a file left behind by
// a killed commit is recognised as stale and taken over instead of blocking the name for
// ever. The file is removed while the lock is still held when the commit ends.
class LockFile {
 public:
  LockFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() {
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  fs::path path_;
};

// The existence test of a commit: an entry of any type, a link (even a dangling one) being
// an entry in its own right.
std::expected<bool, IoError> entry_exists(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(IoError::from_errno(errno));
}

IoError destination_exists_error() {
  return IoError::raised(IoKind::AlreadyExists, "destination already exists");
}

}  // namespace

std::expected<void, IoError> rename_no_replace(const fs::path& source, const fs::path& destination) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  const int err = errno;
  if (err == EEXIST) return std::unexpected(destination_exists_error());
  if (err != EINVAL && err != ENOSYS) return std::unexpected(IoError::from_errno(err));
  // A file system without the no-replace flag: test, then rename; the caller's lock keeps
  // other commits out of the gap.
  auto exists = entry_exists(destination);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) return std::unexpected(destination_exists_error());
  if (std::rename(source.c_str(), destination.c_str()) != 0)
    return std::unexpected(IoError::from_errno(errno));
  return {};
}

void (*commit_pause_for_tests)() = nullptr;

std::expected<void, IoError> commit_without_replace(const fs::path& source, const fs::path& destination) {
  const fs::path name = destination.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(IoError::raised(IoKind::InvalidInput, "destination has no file name"));
  fs::path lock_path = destination.parent_path() / (name.native() + std::string(kNoReplaceLockSuffix));

  const IoError being_committed =
      IoError::raised(IoKind::AlreadyExists, "destination is being committed");
  int fd = -1;
  // A holder that finishes between our open and our lock has unlinked the file we opened;
  // the loop then opens the name again. It cannot go on for long: each round follows a
  // commit that ended.
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == 100) return std::unexpected(being_committed);
    const int opened =
        ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (opened < 0) {
      const int err = errno;
      auto exists = entry_exists(lock_path);
      if (exists && *exists) return std::unexpected(being_committed);
      return std::unexpected(IoError::from_errno(err));
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(opened);
      if (err == EWOULDBLOCK) return std::unexpected(being_committed);
      return std::unexpected(IoError::from_errno(err));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(opened, &held) == 0 && ::lstat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(held.st_mode)) {
      fd = opened;
    } else {
      ::close(opened);
    }
  }
  LockFile lock(fd, lock_path);
  if (commit_pause_for_tests != nullptr) commit_pause_for_tests();

  auto exists = entry_exists(destination);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) return std::unexpected(destination_exists_error());
  return rename_no_replace(source, destination);
}

WorkspaceResult<void> commit_workspace_directory(const fs::path& temporary, const fs::path& destination) {
  auto committed = commit_without_replace(temporary, destination);
  if (committed) return {};
  if (committed.error().kind == IoKind::AlreadyExists)
    return std::unexpected(WorkspaceError::workspace_exists(destination));
  return std::unexpected(workspace_io_error(
      "commit the workspace directory without replacing existing data", destination, committed.error()));
}

fs::path temporary_creation_path(const fs::path& parent) {
  return parent / (".quorlen-creating-" + format_uuid(new_uuid_v7()));
}

fs::path temporary_deletion_path(const fs::path& library) {
  return library / (".quorlen-deleting-" + format_uuid(new_uuid_v7()));
}

WorkspaceResult<std::uint64_t> unix_millis_from_nanos(__int128 nanos) {
  if (nanos < 0) return std::unexpected(WorkspaceError::clock_before_epoch());
  const __int128 millis = nanos / 1'000'000;
  if (millis > static_cast<__int128>(UINT64_MAX)) return std::unexpected(WorkspaceError::clock_before_epoch());
  return static_cast<std::uint64_t>(millis);
}

WorkspaceResult<std::uint64_t> now_unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return unix_millis_from_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace quorlen::workspace
