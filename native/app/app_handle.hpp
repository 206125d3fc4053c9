#pragma once
// The application handle through which local commands find the user's folders.
#include <filesystem>
#include <optional>
#include <string>

#include "app/result.hpp"

namespace quorlen::app {

class AppHandle {
 public:
  // Resolves the folders from the environment of the running user (XDG base and user
  // directories).
  static AppHandle from_environment();
  // An empty cache_root: the user has no cache folder.
  AppHandle(std::optional<std::filesystem::path> documents, std::filesystem::path cache_root);

  // The user's Documents folder, or nothing when the user has none.
  const std::optional<std::filesystem::path>& documents_dir() const { return documents_; }
  // The application cache folder: $XDG_CACHE_HOME/io.quorlen.editor, else
  // $HOME/.cache/io.quorlen.editor; empty when the user has neither.
  const std::filesystem::path& cache_dir() const { return cache_; }
  // The same, or "The application cache directory is unavailable: " and why. There is no
  // shared fallback folder: one that other users can write to could be prepared for them.
  Result<std::filesystem::path> app_cache_dir() const;

 private:
  std::optional<std::filesystem::path> documents_;
  std::filesystem::path cache_;
};

}  // namespace quorlen::app
