#pragma once
// Opening and removing inside the library without following links.
//
// Every file of the library is opened with O_NOFOLLOW | O_NONBLOCK: a link at the last
// component is refused instead of followed, and a FIFO or device cannot block the opener.
// The opened entry must then be a regular file.
#include <expected>
#include <filesystem>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Which step of a safe open failed, so that each caller can use its own action phrases and
// its own "not a regular file" sentence.
enum class OpenStage : std::uint8_t {
  Open,        // the open itself failed (error in `error`)
  Inspect,     // fstat of the opened entry failed (error in `error`)
  NotRegular,  // a folder, a link, a FIFO, a socket or a device
};

struct OpenFailure {
  OpenStage stage;
  IoError error;
};

struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // from fstat
};

// Opens an existing file for reading.
std::expected<OpenedFile, OpenFailure> open_regular_no_follow(const fs::path& path);

// Opens for writing (O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC plus `extra_flags`,
// for example O_CREAT | O_EXCL or O_TRUNC), then checks that what was opened is a regular
// file; with O_CREAT the new file gets `mode`.
std::expected<OpenedFile, OpenFailure> open_regular_for_writing_no_follow(const fs::path& path, int extra_flags,
                                                                         unsigned mode = 0644);

// Reads from the current position to the end, but never more than `limit` bytes.
std::expected<std::vector<std::uint8_t>, IoError> read_at_most(int fd, std::size_t limit);

// Writes all bytes.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);

// Removes `path` and, for a folder, everything below it. Links are removed as links;
// nothing is ever followed out of the tree, and a folder on which another file system is
// mounted is never entered: it fails with a cross-device error and what it holds stays.
// A missing `path` is a not-found error.
std::expected<void, IoError> remove_tree_no_follow(const fs::path& path);

// Tests only: when set and it answers true for an entry's name, removing that entry fails
// with a permission error, as it would for an entry the user may not delete.
extern bool (*refuse_removal_for_tests)(const char* name);

}  // namespace quorlen::workspace
