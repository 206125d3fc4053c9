#pragma once
// The asset protocol through which the page plays cached videos. It reads only regular
// files inside one folder (the application cache's "pelta-media"), judged after every
// symbolic link has been resolved.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"

namespace quorlen::app::assets {

enum class MediaRefusal { kOutOfScope, kNotFound, kNotRegularFile };

struct MediaError {
  MediaRefusal kind;
  std::string sentence;
};

class MediaScope {
 public:
  explicit MediaScope(std::filesystem::path root) : root_(std::move(root)) {}

  // Maps the path of an asset URL ("/" + the percent-encoded absolute file path, as the
  // page's asset-URL conversion writes it) to the real path of a regular file inside the
  // folder.
  std::expected<std::filesystem::path, MediaError> resolve(std::string_view request_path) const;
  // The same check for a path that is already a file path.
  std::expected<std::filesystem::path, MediaError> resolve_file(const std::filesystem::path& file) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// An open file inside the scope, with its size as seen on the opened descriptor.
class MediaFile {
 public:
  static std::expected<MediaFile, MediaError> open(const std::filesystem::path& resolved);
  MediaFile(MediaFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  MediaFile& operator=(MediaFile&&) = delete;
  ~MediaFile();

  std::uint64_t size() const { return size_; }
  // Reads [first, first + length) or fails with the system's error text.
  Result<std::vector<std::uint8_t>> read(std::uint64_t first, std::uint64_t length) const;
  // Hands the descriptor over to a stream that closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  MediaFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quorlen::app::assets
