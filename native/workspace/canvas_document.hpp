#pragma once
// The canvas document of a workspace: one JSON text in ".quorlen/canvas.json", kept byte
// for byte behind an outer check.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "workspace/errors.hpp"

namespace quorlen::workspace {

inline constexpr std::size_t kCanvasDocumentLimit = 4'194'304;

// InvalidCanvasDocument with the size, JSON or schema sentence.
WorkspaceResult<void> check_canvas_document(std::string_view text);

WorkspaceResult<std::optional<std::string>> load_canvas_document_in_workspace(const std::filesystem::path& workspace);
// The text must already have passed check_canvas_document.
WorkspaceResult<void> save_canvas_document_in_workspace(const std::filesystem::path& workspace, std::string_view text);

void register_canvas_document_commands(app::CommandTable& table);

}  // namespace quorlen::workspace
