#pragma once
// Workspaces as the page receives them, and the blocking job of opening one.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "workspace/errors.hpp"
#include "workspace/object_listing.hpp"
#include "workspace/scan.hpp"

namespace quorlen::workspace {

// WorkspaceEntry: "id", "name", "path" and, only when there is one, "warning".
nlohmann::json workspace_entry(const WorkspaceSummary& summary);

// One text per warning: the last plain component of its path ("Unknown workspace" when
// there is none or it is not Unicode), ": ", the message.
std::vector<std::string> collect_library_warnings(const std::vector<LibraryWarning>& warnings);

// WorkspaceList: "files" then "warnings".
nlohmann::json workspace_list(const LibraryScan& scan);

struct OpenedWorkspace {
  WorkspaceSummary summary;
  ListedObjects objects;
};

WorkspaceResult<OpenedWorkspace> open_workspace_on_disk(const std::filesystem::path& library, const Uuid& id);

// OpenWorkspaceResult: "id", "name", "objects", "path", "warning" (only when present),
// "warnings".
nlohmann::json open_workspace_result(const OpenedWorkspace& opened);

}  // namespace quorlen::workspace
