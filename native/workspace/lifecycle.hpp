#pragma once
// Creating a workspace in a temporary folder committed without replacing anything, and
// deleting one by moving it under a temporary name before removing it.
#include <filesystem>
#include <string_view>

#include "workspace/errors.hpp"
#include "workspace/scan.hpp"

namespace quorlen::workspace {

WorkspaceResult<WorkspaceSummary> create_workspace_on_disk(const std::filesystem::path& library, std::string_view name);

WorkspaceResult<void> delete_workspace_on_disk(const std::filesystem::path& library, const Uuid& id);

}  // namespace quorlen::workspace
