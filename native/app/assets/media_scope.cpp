/*
 * Turns a request path into a real file below one folder and opens it for reading at chosen
 * offsets. resolve decodes the path and hands it to resolve_file, which judges it as written,
 * follows its links and judges the outcome again. MediaFile::open expects that resolved path and
 * takes type and size from the descriptor. A MediaFile closes its descriptor unless it was moved
 * from or released.
 */
#include "app/assets/media_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/assets/percent_decoding.hpp"

namespace quorlen::app::assets {

namespace fs = std::filesystem;

namespace {

MediaError refuse(MediaRefusal kind, std::string sentence) {
  return MediaError{kind, std::move(sentence)};
}

// Compares whole path components, so "/a/media2" is not inside "/a/media", as a plain string
// prefix would suggest.
bool is_inside(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.begin();
  auto c = candidate.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (c == candidate.end() || *f != *c) return false;
  }
  return c != candidate.end();  // the folder itself is not a file inside it
}

}  // namespace

std::expected<fs::path, MediaError> MediaScope::resolve(std::string_view request_path) const {
  // Drops the URL's own slash. The file path's leading slash follows it, plain or as %2F, and is
  // needed for the path to count as absolute.
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  return resolve_file(fs::path(percent_decode(request_path)));
}

std::expected<fs::path, MediaError> MediaScope::resolve_file(const fs::path& requested) const {
  if (!requested.is_absolute())
    return std::unexpected(refuse(MediaRefusal::kOutOfScope, "The media path is not absolute."));
  // This runs on the decoded path, so "%2E%2E" in a request is caught as well.
  for (const auto& part : requested)
    if (part == "..")
      return std::unexpected(
          refuse(MediaRefusal::kOutOfScope, "The media path leaves the media cache folder."));

  std::error_code ec;
  // canonical fails for a path that does not exist, so without the root folder nothing is served.
  const fs::path real_root = fs::canonical(root_, ec);
  if (ec) return std::unexpected(refuse(MediaRefusal::kNotFound, "The media file does not exist."));
  // The lexical check first, so nothing outside the folder is even looked at.
  if (!is_inside(real_root, requested.lexically_normal()) &&
      !is_inside(root_.lexically_normal(), requested.lexically_normal()))
    return std::unexpected(
        refuse(MediaRefusal::kOutOfScope, "The media path leaves the media cache folder."));

  const fs::path real = fs::canonical(requested, ec);
  if (ec) return std::unexpected(refuse(MediaRefusal::kNotFound, "The media file does not exist."));
  // The earlier check saw only names. A link inside the folder can lead out of it, which shows
  // only in the resolved path.
  if (!is_inside(real_root, real))
    return std::unexpected(
        refuse(MediaRefusal::kOutOfScope, "The media path leaves the media cache folder."));
  if (!fs::is_regular_file(real, ec))
    return std::unexpected(
        refuse(MediaRefusal::kNotRegularFile, "The media path is not a regular file."));
  return real;
}

std::expected<MediaFile, MediaError> MediaFile::open(const fs::path& resolved) {
  // O_NOFOLLOW: the resolved path names no link; if one was put in its place since, refuse.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Saved at once, because building the message may change errno.
    const int error = errno;
    if (error == ELOOP)
      return std::unexpected(
          refuse(MediaRefusal::kOutOfScope, "The media path leaves the media cache folder."));
    return std::unexpected(
        refuse(MediaRefusal::kNotFound,
               std::string("The media file could not be opened: ") + std::strerror(error)));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(
        refuse(MediaRefusal::kNotRegularFile, "The media path is not a regular file."));
  }
  return MediaFile(fd, static_cast<std::uint64_t>(info.st_size));
}

MediaFile::~MediaFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<std::uint8_t>> MediaFile::read(std::uint64_t first, std::uint64_t length) const {
  std::vector<std::uint8_t> bytes(length);
  std::uint64_t done = 0;
  while (done < length) {
    // pread takes its own offset and may return fewer bytes than asked, so each round continues at
    // first + done.
    const ssize_t n =
        ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(first + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("The media file could not be read: ") + std::strerror(errno));
    }
    if (n == 0) break;  // the file shrank since it was opened
    done += static_cast<std::uint64_t>(n);
  }
  // A short read is not an error: 4 bytes asked from offset 8 of a 10-byte file give 2.
  bytes.resize(done);
  return bytes;
}

}  // namespace quorlen::app::assets
