/*
 * Decides whether a cached video can be played as it is or must be written again. The folder is
 * made first, then the file name is derived and the entry at that path is compared by type and
 * size. An entry that does not match is unlinked before the caller is told to write.
 */
#include "pelta/video_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "pelta/file_names.hpp"

namespace quorlen::pelta {

namespace fs = std::filesystem;

fs::path media_cache_folder(const fs::path& app_cache_dir) { return app_cache_dir / "pelta-media"; }

Result<PlaybackFileStatus> prepare_video_cache_file(const fs::path& folder,
                                                    std::string_view attachment_id,
                                                    std::string_view name,
                                                    std::string_view mime_type,
                                                    std::uint64_t size) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("The video cache could not be created: " + ec.message());

  PlaybackFileStatus status;
  // The name depends only on the attachment's id, name and type, so a later call with the same
  // three finds the same file.
  status.fileName = video_cache_file_name(attachment_id, name, mime_type);
  const fs::path path = folder / status.fileName;
  // This text may differ from the real path if that is not valid UTF-8, so the system calls below
  // use the native path.
  status.path = lossy_utf8(path.native());

  struct stat info {};
  // Size is the only measure of a complete file: with 500 expected, 500 bytes are kept and 499 are
  // replaced.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) == size) {
    status.needsWrite = false;
    return status;
  }
  struct stat here {};
  // lstat also sees a dangling link, which stat reports as missing, and unlink then removes the
  // link and not its target. ENOENT is accepted because the entry is gone either way. A directory
  // here ends in the error.
  if (::lstat(path.c_str(), &here) == 0 && ::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail(std::string("The obsolete video cache could not be removed: ") +
                std::strerror(errno));

  if (size == 0) {
    // O_EXCL makes the open fail if something has taken the name since the unlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::string("The video cache could not be opened: ") + std::strerror(errno));
    ::close(fd);
    status.needsWrite = false;
    return status;
  }
  status.needsWrite = true;
  return status;
}

}  // namespace quorlen::pelta
