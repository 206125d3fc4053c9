#include "app/gtk/download_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quorlen::shell {

namespace {
// Past this many taken names something other than ordinary use is going on.
constexpr unsigned max_attempts = 10'000;
// A file name's length limit in bytes on Linux file systems.
constexpr std::size_t max_name_bytes = 255;
// A longer "extension" is part of the name, not a type: it is shortened with the rest.
constexpr std::size_t max_extension_bytes = 32;

// At most `bytes` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}
}  // namespace

std::string download_base_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

std::string numbered_download_name(std::string_view base, unsigned n) {
  auto dot = base.find_last_of('.');
  if (dot == 0 || (dot != std::string_view::npos && base.size() - dot > max_extension_bytes))
    dot = std::string_view::npos;
  const auto stem = base.substr(0, dot);
  const auto extension = dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
  const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  // A name the file system cannot hold is shortened, never refused: the stem gives way,
  // so the number and the extension (the file's type) stay.
  std::string name(utf8_prefix(stem, max_name_bytes - number.size() - extension.size()));
  name += number;
  name += extension;
  return name;
}

std::expected<std::filesystem::path, std::string> claim_download_path(
    const std::filesystem::path& folder, std::string_view suggested) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("The download folder could not be created: " + error.message());
  const auto base = download_base_name(suggested);
  for (unsigned n = 0; n < max_attempts; ++n) {
    auto path = folder / numbered_download_name(base, n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      return std::unexpected("The download could not be saved: " +
                             std::string(std::strerror(errno)));
  }
  return std::unexpected(std::string("The download folder has no free name for this file."));
}

}  // namespace quorlen::shell
