#include "pelta/chunk_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace quorlen::pelta {

namespace fs = std::filesystem;

const ChunkWriteTexts kChatFileTexts{
    .range = "The local chat file chunk is outside the expected size.",
    .create_folder = "The local chat folder could not be created: ",
    .open = "The local chat file could not be opened: ",
    .position = "The local chat file could not be positioned: ",
    .write = "The local chat file could not be written: ",
    .flush = "The local chat file could not be flushed: ",
    .verify = "The local chat file could not be verified: ",
    .wrong_size = "The completed local chat file has an unexpected size.",
    .replace = "The previous local chat file could not be replaced: ",
    .finalize = "The local chat file could not be finalized: ",
};

const ChunkWriteTexts kVideoCacheTexts{
    .range = "The video cache chunk is outside the expected file size.",
    .create_folder = "The video cache could not be created: ",
    .open = "The video cache could not be opened: ",
    .position = "The video cache could not be positioned: ",
    .write = "The video cache could not be written: ",
    .flush = "The video cache could not be flushed: ",
    .verify = "The video cache could not be verified: ",
    .wrong_size = "The completed video cache has an unexpected size.",
    .replace = "The previous video cache could not be replaced: ",
    .finalize = "The video cache could not be finalized: ",
};

namespace {

std::unexpected<std::string> fail_errno(const char* sentence, int error) {
  return fail(std::string(sentence) + std::strerror(error));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

fs::path partial_path(const fs::path& folder, const std::string& file_name) {
  return folder / ("." + file_name + ".part");
}

Result<void> write_chunk_to_disk(const ChunkWriteTexts& texts, const fs::path& folder,
                                 const std::string& file_name, std::uint64_t offset,
                                 std::uint64_t total, std::span<const std::uint8_t> bytes) {
  if (total < offset || bytes.size() > total - offset) return fail(texts.range);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(std::string(texts.create_folder) + ec.message());

  const fs::path partial = partial_path(folder, file_name);
  // O_NONBLOCK keeps a planted FIFO from hanging the open; the regular-file check below
  // then refuses it, as O_NOFOLLOW refuses a planted link, before anything is truncated.
  Fd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail_errno(texts.open, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail_errno(texts.open, errno);
  if (!S_ISREG(info.st_mode)) return fail(std::string(texts.open) + "not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (offset == 0 && ::ftruncate(fd.get(), 0) != 0) return fail_errno(texts.open, errno);

  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail_errno(texts.position, offset > static_cast<std::uint64_t>(
                                                   std::numeric_limits<off_t>::max())
                                          ? EINVAL
                                          : errno);

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(texts.write, errno);
    }
    if (n == 0) return fail(std::string(texts.write) + "no bytes were accepted");
    done += static_cast<std::size_t>(n);
  }

  if (offset + bytes.size() != total) {
    // The device starts on this chunk now, while the next one is on its way, so the flush
    // that completes the file waits only for what is left. A hint only: a failed write-out
    // is reported by that flush.
    if (!bytes.empty())
      ::sync_file_range(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(bytes.size()),
                        SYNC_FILE_RANGE_WRITE);
    if (fd.close() != 0) return fail_errno(texts.write, errno);
    return {};
  }

  if (::fsync(fd.get()) != 0) return fail_errno(texts.flush, errno);
  // Chunks may come in any order, so only the one that reaches the total completes the
  // file; a range no chunk ever wrote (the partial file was removed or cut between chunks)
  // is still a hole then, and such a file is never taken for complete.
  const off_t hole = ::lseek(fd.get(), 0, SEEK_HOLE);
  if (hole >= 0 && static_cast<std::uint64_t>(hole) < total) {
    fd.close();
    ::unlink(partial.c_str());
    return fail(std::string(texts.verify) + "part of the file was never written");
  }
  if (fd.close() != 0) return fail_errno(texts.flush, errno);

  struct stat written {};
  if (::lstat(partial.c_str(), &written) != 0) return fail_errno(texts.verify, errno);
  if (!S_ISREG(written.st_mode) || static_cast<std::uint64_t>(written.st_size) != total)
    return fail(texts.wrong_size);

  // rename() replaces an older file at the final name in one step, so there is never a
  // moment without a complete file there. Only something rename cannot replace (a
  // folder) is reported as a failed replacement.
  const fs::path final_path = folder / file_name;
  if (::rename(partial.c_str(), final_path.c_str()) != 0) {
    const int error = errno;
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
      return fail_errno(texts.replace, error);
    return fail_errno(texts.finalize, error);
  }
  // Make the new directory entry durable as well as the data.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace quorlen::pelta
