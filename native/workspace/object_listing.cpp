/*
 * Turns the store's listing of one workspace into page records and warning texts, keeping the
 * order of both; an object file that can't be read becomes a warning and doesn't fail the call.
 */
#include "workspace/object_listing.hpp"

#include "workspace/object_commands.hpp"
#include "workspace/object_store.hpp"

namespace quorlen::workspace {

WorkspaceResult<ListedObjects> list_objects(const std::filesystem::path& workspace_folder) {
  auto listing = list_knowledge_objects(workspace_folder);
  if (!listing) return std::unexpected(std::move(listing).error());
  ListedObjects out;
  out.records.reserve(listing->objects.size());
  for (const auto& object : listing->objects) out.records.push_back(object_record_from_knowledge_object(object));
  for (auto& entry : listing->unreadable) out.warnings.push_back(std::move(entry.message));
  return out;
}

}  // namespace quorlen::workspace
