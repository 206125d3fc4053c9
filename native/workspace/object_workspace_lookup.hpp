#pragma once
// The workspace folder that one identifier names in the library, for the object and canvas
// jobs.
#include <filesystem>

#include "workspace/errors.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {

// WorkspaceNotFound when no usable workspace has the identifier, DuplicateWorkspaceIdentifier
// when more than one has it.
WorkspaceResult<std::filesystem::path> resolve_workspace_folder(const std::filesystem::path& library,
                                                                const Uuid& workspace_id);

}  // namespace quorlen::workspace
