#pragma once
// The application handle through which local commands find the user's folders.
#include <filesystem>
#include <optional>

namespace quorlen::app {

class AppHandle {
 public:
  // Resolves the folders from the environment of the running user (XDG base and user
  // directories).
  static AppHandle from_environment();
  AppHandle(std::optional<std::filesystem::path> documents, std::filesystem::path cache_root);

  // The user's Documents folder, or nothing when the user has none.
  const std::optional<std::filesystem::path>& documents_dir() const { return documents_; }
  // The application cache folder: $XDG_CACHE_HOME/io.quorlen.editor.
  const std::filesystem::path& cache_dir() const { return cache_; }

 private:
  std::optional<std::filesystem::path> documents_;
  std::filesystem::path cache_;
};

}  // namespace quorlen::app
