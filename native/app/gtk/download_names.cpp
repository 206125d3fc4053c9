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
}  // namespace

std::string download_base_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

std::string numbered_download_name(std::string_view base, unsigned n) {
  if (n == 0) return std::string(base);
  auto dot = base.find_last_of('.');
  if (dot == 0) dot = std::string_view::npos;
  const auto stem = base.substr(0, dot);
  const auto extension = dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
  std::string name(stem);
  name += " (" + std::to_string(n) + ")";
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
