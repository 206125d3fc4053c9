#pragma once
// The library scan: every usable workspace of the library folder, sorted, and one warning
// for every ".qkw" entry that cannot be used. Nothing is cached between scans.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

struct WorkspaceSummary {
  std::string name;
  std::filesystem::path path;
  Uuid id{};
  std::uint64_t created = 0;
  std::optional<std::string> warning;
};

struct LibraryWarning {
  std::filesystem::path path;
  std::string message;
};

struct LibraryScan {
  std::vector<WorkspaceSummary> workspaces;  // newest first, then lower-cased name, then path
  std::vector<LibraryWarning> warnings;      // in listing order
};

// Creates the library folder when missing, lists it, migrates each workspace's legacy
// metadata folder and loads its manifest. Fails only when the library folder cannot be
// created or listed.
WorkspaceResult<LibraryScan> scan_workspace_library(const std::filesystem::path& library);

// The one usable workspace whose manifest carries `id`.
WorkspaceResult<WorkspaceSummary> resolve_workspace(const std::filesystem::path& library, const Uuid& id);

// Moves "<folder>/.tessavine" to "<folder>/.quorlen" (or its canvas document, when both
// exist). Never follows a link at either name and never replaces a file.
WorkspaceResult<void> migrate_legacy_metadata(const std::filesystem::path& folder);

// The scan's order: created descending, then the fully lower-cased names by their bytes,
// then the paths component by component.
void sort_workspaces(std::vector<WorkspaceSummary>& workspaces);

}  // namespace quorlen::workspace
