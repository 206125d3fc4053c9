/*
 * Picks a content type by comparing the lower-case extension of a path's last component with a
 * fixed table.
 */
#include "app/assets/mime_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quorlen::app::assets {

namespace {

// Extension (lower case) → type. Scripts use "text/javascript" so module scripts load.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kTypes{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},
    {"avif", "image/avif"},       {"ico", "image/x-icon"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"mp4", "video/mp4"},         {"m4v", "video/mp4"},
    {"webm", "video/webm"},       {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},   {"ogv", "video/ogg"},
    {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},
    {"ogg", "audio/ogg"},         {"wav", "audio/wav"},
    {"vtt", "text/vtt"},          {"srt", "application/x-subrip"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  // The folders are cut off first, so a dot in a folder name is not taken for an extension:
  // "/v1.2/readme" has none.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A missing dot and a dot at the very end both mean no extension. A leading dot does count, so
  // ".css" is text/css.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // tolower needs a value in the range of unsigned char, so the lambda takes that type; a plain
  // char above 127 could arrive negative.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The returned view points at a string literal in the table, so it stays valid after ext is
  // gone.
  for (const auto& [known, type] : kTypes)
    if (known == ext) return type;
  return "application/octet-stream";
}

}  // namespace quorlen::app::assets
