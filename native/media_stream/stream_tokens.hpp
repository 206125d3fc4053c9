#pragma once
// The files the loopback media listener may serve, each behind a random token. An address
// names a token, never a path, so a local process that finds the port still reads nothing
// the page was not handed.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorlen::media_stream {

struct StreamFile {
  // The folder the file must still lie in when it is read (links resolved then, not now).
  std::filesystem::path folder;
  std::filesystem::path file;
  std::string content_type;
};

class StreamTokens {
 public:
  // Tokens kept at once; the oldest goes first. A page plays far fewer files than this.
  static constexpr std::size_t kLimit = 4096;

  // The file's token: a new one of 128 random bits, or the one it already has.
  std::string issue(StreamFile file);
  std::optional<StreamFile> find(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, StreamFile, std::less<>> by_token_;
  std::map<std::filesystem::path, std::string> by_file_;
  std::deque<std::string> order_;
};

// 32 lower-case hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace quorlen::media_stream
