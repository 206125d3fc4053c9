/*
 * Builds the JSON that the page receives for workspaces, and opens one workspace from disk.
 * Opening finds the workspace by its identifier, clears its leftovers and then lists its objects;
 * the result starts from the same entry that the library list uses.
 */
#include "workspace/listing.hpp"

#include "workspace/leftovers.hpp"
#include "text/unicode.hpp"

namespace quorlen::workspace {

nlohmann::json workspace_entry(const WorkspaceSummary& summary) {
  nlohmann::json entry = {
      {"id", format_uuid(summary.id)},
      {"name", summary.name},
      {"path", display_path(summary.path)},
  };
  if (summary.warning) entry["warning"] = *summary.warning;
  return entry;
}

std::vector<std::string> collect_library_warnings(const std::vector<LibraryWarning>& warnings) {
  std::vector<std::string> texts;
  texts.reserve(warnings.size());
  for (const auto& w : warnings) {
    // A trailing separator leaves an empty last component, as does a root.
    const std::string name = w.path.filename().native();
    // JSON strings must be valid UTF-8, and the library throws when it serializes others, while a
    // file name may hold arbitrary bytes.
    const bool plain = !name.empty() && name != "." && name != ".." && text::is_valid_utf8(name);
    texts.push_back((plain ? name : std::string("Unknown workspace")) + ": " + w.message);
  }
  return texts;
}

nlohmann::json workspace_list(const LibraryScan& scan) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& w : scan.workspaces) files.push_back(workspace_entry(w));
  return nlohmann::json{{"files", std::move(files)}, {"warnings", collect_library_warnings(scan.warnings)}};
}

WorkspaceResult<OpenedWorkspace> open_workspace_on_disk(const std::filesystem::path& library, const Uuid& id) {
  auto summary = resolve_workspace(library, id);
  if (!summary) return std::unexpected(summary.error());
  // Runs before the listing, and its count is ignored: leftovers that stay do not keep a workspace
  // from opening.
  reclaim_workspace_leftovers(summary->path);
  auto objects = list_objects(summary->path);
  if (!objects) return std::unexpected(objects.error());
  return OpenedWorkspace{std::move(*summary), std::move(*objects)};
}

nlohmann::json open_workspace_result(const OpenedWorkspace& opened) {
  nlohmann::json result = workspace_entry(opened.summary);
  result["objects"] = opened.objects.records;
  // Separate from the optional "warning" of the entry, which concerns the workspace itself; these
  // come from listing its objects.
  result["warnings"] = opened.objects.warnings;
  return result;
}

}  // namespace quorlen::workspace
