#pragma once
// The video playback cache: "pelta-media" in the application cache folder, one file per
// attachment, which the page plays through the shell's asset protocol.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::pelta {

struct PlaybackFileStatus {
  std::string fileName;
  bool needsWrite{};
  std::string path;
};

std::filesystem::path media_cache_folder(const std::filesystem::path& app_cache_dir);

// Creates the folder; a regular file (links followed) of exactly `size` bytes at the cache
// name needs no write; anything else there is removed. An empty video gets its empty file
// at once, since no chunk would ever come to write it.
Result<PlaybackFileStatus> prepare_video_cache_file(const std::filesystem::path& folder,
                                                    std::string_view attachment_id,
                                                    std::string_view name,
                                                    std::string_view mime_type,
                                                    std::uint64_t size);

}  // namespace quorlen::pelta
