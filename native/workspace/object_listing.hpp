#pragma once
// What opening a workspace needs of the knowledge-object store: the workspace's readable
// objects as page records and the texts of the object files that could not be read.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

struct ListedObjects {
  // One KnowledgeObjectRecord per readable object, in the store's listing order (newest
  // first).
  std::vector<nlohmann::json> records;
  // The display text of every unreadable object file's error, in the listing's order (by
  // path), unchanged.
  std::vector<std::string> warnings;
};

// Lists the knowledge objects of one workspace folder. Fails only when the listing as a whole
// fails (for example an "objects" folder that is a link). Runs on the blocking pool.
WorkspaceResult<ListedObjects> list_objects(const std::filesystem::path& workspace_folder);

}  // namespace quorlen::workspace
