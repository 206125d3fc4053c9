/*
 * Finds the user's documents and cache folders from environment variables and the XDG
 * user-dirs.dirs file. from_environment looks them up once and stores the outcome in the handle;
 * the accessors only return what is stored, so a later change to the environment needs a new
 * handle.
 */
#include "app/app_handle.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace quorlen::app {

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all count as absent, so callers go on to their fallback and
// never get a path that depends on the working directory.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> xdg_documents(const fs::path& home) {
  fs::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The prefix is six characters long, so $HOME/Docs gives Docs under the home folder. No other
    // variable is expanded, and a value of an unknown form lets the search go on with the next
    // line.
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return std::nullopt;  // documents disabled: the home itself
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

AppHandle::AppHandle(std::optional<fs::path> documents, fs::path cache_root)
    : documents_(std::move(documents)), cache_(std::move(cache_root)) {}

Result<fs::path> AppHandle::app_cache_dir() const {
  if (cache_.empty())
    return fail(
        "The application cache directory is unavailable: "
        "neither XDG_CACHE_HOME nor HOME names an absolute folder");
  return cache_;
}

AppHandle AppHandle::from_environment() {
  std::optional<fs::path> home = env_path("HOME");
  std::optional<fs::path> documents;
  if (home) {
    documents = xdg_documents(*home);
    if (!documents) documents = *home / "Documents";
  }
  std::optional<fs::path> cache_base = env_path("XDG_CACHE_HOME");
  if (!cache_base && home) cache_base = *home / ".cache";
  // Without a base folder the path stays empty rather than relative, and app_cache_dir turns that
  // into its error.
  return AppHandle(documents, cache_base ? *cache_base / "io.quorlen.editor" : fs::path());
}

}  // namespace quorlen::app
