/*
 * Finds the folder of the workspace an identifier names by running a full library scan through
 * resolve_workspace and passing its errors on unchanged.
 */
#include "workspace/object_workspace_lookup.hpp"

#include "workspace/scan.hpp"

namespace quorlen::workspace {

WorkspaceResult<std::filesystem::path> resolve_workspace_folder(const std::filesystem::path& library,
                                                                const Uuid& workspace_id) {
  auto summary = resolve_workspace(library, workspace_id);
  if (!summary) return std::unexpected(std::move(summary).error());
  return std::move(summary->path);
}

}  // namespace quorlen::workspace
