/*
 * Opens regular files without following a link at the last component, reads and writes whole
 * buffers, and deletes trees by descriptor. Both public open functions go through open_checked,
 * which hands back a descriptor only after fstat has shown a regular file. Removal recurses
 * between remove_entry_at, which deletes one name, and remove_below, which empties an open folder;
 * entries are named relative to their open parent, so a path changed higher up cannot redirect the
 * deletion.
 */
#include "workspace/safe_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorlen::workspace {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number, which
  // no longer belongs to this object.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The descriptor goes into a UniqueFd before the checks, so a failed check closes it on return.
// The type is judged from the open descriptor and not from the path, so the entry cannot be
// exchanged between check and use. With O_TRUNC the size reported is the one after truncation.
std::expected<OpenedFile, OpenFailure> open_checked(const fs::path& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    // O_NOFOLLOW answers ELOOP for a link at the last component: the link itself was the
    // entry, and it is not a regular file.
    if (err == ELOOP) return std::unexpected(OpenFailure{OpenStage::NotRegular, IoError::from_errno(err)});
    return std::unexpected(OpenFailure{OpenStage::Open, IoError::from_errno(err)});
  }
  UniqueFd owned(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return std::unexpected(OpenFailure{OpenStage::Inspect, IoError::from_errno(errno)});
  if (!S_ISREG(st.st_mode))
    return std::unexpected(OpenFailure{OpenStage::NotRegular, IoError::raised(IoKind::Other, "not a regular file")});
  // Regular files never block; clear the flag so that later reads and writes behave plainly.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return OpenedFile{std::move(owned), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<void, IoError> remove_below(int dir_fd);

// Whether the folder `name` in dir_fd lies on the same mount as dir_fd itself. A different
// device is another file system; the mount identifier also tells a bind mount of the same
// file system apart.
bool on_same_mount(int dir_fd, const char* name, const struct stat& child) {
  struct stat parent;
  if (::fstat(dir_fd, &parent) != 0) return false;
  if (parent.st_dev != child.st_dev) return false;
  struct statx parent_x {};
  struct statx child_x {};
  if (::statx(dir_fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &parent_x) == 0 &&
      ::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &child_x) == 0 &&
      (parent_x.stx_mask & STATX_MNT_ID) != 0 && (child_x.stx_mask & STATX_MNT_ID) != 0)
    return parent_x.stx_mnt_id == child_x.stx_mnt_id;
  // Reached when a statx call fails or the mount identifier is not reported; the equal device
  // numbers then decide alone.
  return true;
}

std::expected<void, IoError> remove_entry_at(int dir_fd, const char* name) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(IoError::from_errno(errno));
  if (refuse_removal_for_tests != nullptr && refuse_removal_for_tests(name))
    return std::unexpected(IoError::from_errno(EACCES));
  if (S_ISDIR(st.st_mode)) {
    // What is mounted here belongs to another file system, outside the library.
    if (!on_same_mount(dir_fd, name, st)) return std::unexpected(IoError::from_errno(EXDEV));
    // O_DIRECTORY and O_NOFOLLOW make this open fail if the name has become a file or a link since
    // fstatat looked at it.
    const int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return std::unexpected(IoError::from_errno(errno));
    auto emptied = remove_below(child);  // takes ownership of child
    if (!emptied) return emptied;
    if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
  }
  if (::unlinkat(dir_fd, name, 0) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

// Empties the folder open at dir_fd, then closes it.
std::expected<void, IoError> remove_below(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    // close may change errno, so it is saved first. fdopendir takes the descriptor over only on
    // success, which is why this path closes it by hand.
    const int err = errno;
    ::close(dir_fd);
    return std::unexpected(IoError::from_errno(err));
  }
  std::expected<void, IoError> result;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = std::unexpected(IoError::from_errno(errno));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    auto removed = remove_entry_at(::dirfd(dir), entry->d_name);
    if (!removed) {
      // The first failure ends the walk: entries removed before it stay removed, the rest and the
      // enclosing folders stay in place.
      result = removed;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace

std::expected<OpenedFile, OpenFailure> open_regular_no_follow(const fs::path& path) {
  return open_checked(path, O_RDONLY, 0);
}

std::expected<OpenedFile, OpenFailure> open_regular_for_writing_no_follow(const fs::path& path, int extra_flags,
                                                                         unsigned mode) {
  return open_checked(path, O_WRONLY | extra_flags, mode);
}

// The buffer grows by the chunk about to be read and is then cut to what arrived. With a limit of
// 20000 and full reads, the first asks for 16384 bytes and the second for 3616; a longer file is
// cut off there without an error.
std::expected<std::vector<std::uint8_t>, IoError> read_at_most(int fd, std::size_t limit) {
  std::vector<std::uint8_t> out;
  std::size_t chunk = 16 * 1024;
  while (out.size() < limit) {
    const std::size_t want = std::min(chunk, limit - out.size());
    const std::size_t old = out.size();
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      if (errno == EINTR) {
        out.resize(old);
        continue;
      }
      return std::unexpected(IoError::from_errno(errno));
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    chunk = std::min<std::size_t>(chunk * 2, 1 << 20);
  }
  return out;
}

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // write may take fewer bytes than offered, so the loop goes on from done; an empty span makes
    // no call at all.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool (*refuse_removal_for_tests)(const char* name) = nullptr;

std::expected<void, IoError> remove_tree_no_follow(const fs::path& path) {
  // For "a/b" the folder "a" is opened and "b" is removed relative to it; a bare name is looked up
  // in the current folder.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return std::unexpected(IoError::from_errno(errno));
  UniqueFd owned(parent_fd);
  return remove_entry_at(parent_fd, path.filename().c_str());
}

}  // namespace quorlen::workspace
