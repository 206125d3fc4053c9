/*
 * Builds the record a token is later issued for, from a cache path or from a pair of identifiers.
 * Both entry points first settle which folder the file must lie in and then go through one shared
 * check against that folder; a step that fails ends the request with its error. The record keeps
 * the path as it was given, not the resolved one, so a later reader can check it again.
 */
#include "media_stream/stream_files.hpp"

#include <algorithm>

#include "app/assets/media_scope.hpp"
#include "app/assets/mime_types.hpp"
#include "pelta/video_cache.hpp"
#include "workspace/canvas_media.hpp"
#include "workspace/library.hpp"
#include "workspace/object_workspace_lookup.hpp"
#include "workspace/workspace_frame.hpp"

namespace quorlen::media_stream {

namespace fs = std::filesystem;

namespace {

Result<StreamFile> checked(fs::path folder, const fs::path& file, std::string content_type) {
  const app::assets::MediaScope scope(folder);
  auto resolved = scope.resolve_file(file);
  if (!resolved) return fail(std::move(resolved).error().sentence);
  return StreamFile{std::move(folder), file, std::move(content_type)};
}

// The value comes from the page and may end up in a header, so the alphabet leaves out spaces,
// semicolons and line breaks: "video/webm" passes, "video/mp4; codecs=x" does not.
bool is_media_type(std::string_view type) {
  const bool family = type.starts_with("video/") || type.starts_with("audio/");
  return family && type.size() <= 160 && std::ranges::all_of(type, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                  c == '+' || c == '-';
         });
}

}  // namespace

Result<StreamFile> video_cache_stream_file(const app::AppHandle& app, std::string_view path) {
  auto cache = app.app_cache_dir();
  if (!cache) return fail(std::move(cache).error());
  const fs::path file{std::string(path)};
  return checked(pelta::media_cache_folder(*cache), file,
                 std::string(app::assets::mime_type_for(file.string())));
}

Result<StreamFile> canvas_media_stream_file(const app::AppHandle& app,
                                            std::string_view workspace_id,
                                            std::string_view media_id, std::string_view mime_type) {
  auto library = workspace::workspace_library_root(app);
  if (!library) return fail(std::move(library).error());
  auto workspace_uuid = workspace::parse_workspace_id(workspace_id);
  if (!workspace_uuid) return fail(std::move(workspace_uuid).error());
  auto media_uuid = workspace::parse_canvas_media_id(media_id);
  if (!media_uuid) return fail(std::move(media_uuid).error());
  auto folder = workspace::resolve_workspace_folder(*library, *workspace_uuid);
  if (!folder) return fail(folder.error().display());
  const fs::path file = workspace::canvas_media_path(*folder, *media_uuid);
  // The folder is the media file's own parent; a type that fails the test costs the file its type,
  // not its address.
  return checked(file.parent_path(), file,
                 is_media_type(mime_type) ? std::string(mime_type) : "application/octet-stream");
}

}  // namespace quorlen::media_stream
