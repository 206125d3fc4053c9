#pragma once
// The five local-file commands: the chat folder, its chunked file writes and the video
// playback cache.
#include "pelta/service_commands.hpp"

namespace quorlen::pelta {

CommandTask pelta_prepare_chat_files(const CommandContext& context, const Payload& payload);
CommandTask pelta_open_chat_files(const CommandContext& context, const Payload& payload);
CommandTask pelta_write_chat_file_chunk(const CommandContext& context, const Payload& payload);
CommandTask pelta_prepare_playback_file(const CommandContext& context, const Payload& payload);
CommandTask pelta_write_playback_file_chunk(const CommandContext& context, const Payload& payload);

}  // namespace quorlen::pelta
