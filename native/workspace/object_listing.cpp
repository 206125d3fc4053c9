#include "workspace/object_listing.hpp"

namespace quorlen::workspace {

// Until the object store lands, a workspace lists no objects.
WorkspaceResult<ListedObjects> list_objects(const std::filesystem::path& /*workspace_folder*/) {
  return ListedObjects{};
}

}  // namespace quorlen::workspace
