#pragma once
// The knowledge-object store of one workspace: object files in a two-level sharded tree
// under "objects", listed in the editor's order, written new without ever replacing, or
// replaced whole.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "workspace/errors.hpp"
#include "workspace/object_format.hpp"

namespace quorlen::workspace {

struct UnreadableObjectEntry {
  std::string message;
  std::filesystem::path path;
};

struct ObjectListing {
  std::vector<KnowledgeObject> objects;          // newest first
  std::vector<UnreadableObjectEntry> unreadable;  // by path
};

// Fails as a whole only when "objects" itself is missing, a link, not a folder or not
// readable; every problem below it becomes an unreadable entry.
WorkspaceResult<ObjectListing> list_knowledge_objects(const std::filesystem::path& workspace);

// The file of that identifier must not exist yet (ObjectExists otherwise).
WorkspaceResult<void> write_new_knowledge_object(const std::filesystem::path& workspace, const Uuid& id,
                                                 std::span<const std::uint8_t> bytes);
// The file of that identifier must exist; it is swapped whole by one rename.
WorkspaceResult<void> replace_knowledge_object(const std::filesystem::path& workspace, const Uuid& id,
                                               std::span<const std::uint8_t> bytes);

// Creates the folder when asked (not its parents), then requires a plain folder there.
WorkspaceResult<void> ensure_object_shard_directory(const std::filesystem::path& folder, bool create);

void sort_listed_objects(std::vector<KnowledgeObject>& objects);
void sort_unreadable_object_entries(std::vector<UnreadableObjectEntry>& entries);

}  // namespace quorlen::workspace
