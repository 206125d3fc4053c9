#pragma once
// Canvas media: one file per media identifier in the workspace's "blobs" folder, written in
// chunks through a partial file and read back in ranges.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/invocation.hpp"
#include "app/result.hpp"
#include "workspace/errors.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {

inline constexpr std::uint64_t kCanvasMediaChunkLimit = 8'388'608;

std::filesystem::path canvas_media_path(const std::filesystem::path& workspace, const Uuid& media);
std::filesystem::path canvas_media_partial_path(const std::filesystem::path& workspace, const Uuid& media);

Result<Uuid> parse_canvas_media_id(std::string_view text);
// A JSON body must be an array of integers 0 to 255.
Result<std::vector<std::uint8_t>> canvas_media_chunk_bytes(const nlohmann::json& body);

WorkspaceResult<void> canvas_write_media_chunk_in_workspace(const std::filesystem::path& workspace, const Uuid& media,
                                                            std::uint64_t offset, std::uint64_t total,
                                                            std::span<const std::uint8_t> bytes);
WorkspaceResult<std::vector<std::uint8_t>> canvas_read_media_chunk_in_workspace(
    const std::filesystem::path& workspace, const Uuid& media, std::uint64_t offset, std::uint64_t length);
WorkspaceResult<std::optional<std::uint64_t>> canvas_media_size_in_workspace(const std::filesystem::path& workspace,
                                                                             const Uuid& media);
WorkspaceResult<void> canvas_delete_media_in_workspace(const std::filesystem::path& workspace, const Uuid& media);

void register_canvas_media_commands(app::CommandTable& table);

}  // namespace quorlen::workspace
