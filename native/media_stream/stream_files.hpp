#pragma once
// Which files the page may play through the media listener: a file of the video cache
// (named by the path its preparation answered) or a canvas media file (named by its
// workspace and media identifiers). Everything else is refused before a token exists.
#include <string_view>

#include "app/app_handle.hpp"
#include "app/result.hpp"
#include "media_stream/stream_tokens.hpp"

namespace quorlen::media_stream {

Result<StreamFile> video_cache_stream_file(const app::AppHandle& app, std::string_view path);

// The type is the element's own when it names a video or audio type, since the stored
// file's name carries no extension.
Result<StreamFile> canvas_media_stream_file(const app::AppHandle& app,
                                            std::string_view workspace_id,
                                            std::string_view media_id, std::string_view mime_type);

}  // namespace quorlen::media_stream
