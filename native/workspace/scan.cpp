/*
 * Turns a library folder into a sorted list of usable workspaces plus warnings, and finds one
 * workspace by identifier from such a list. scan_workspace_library creates the folder, reclaims
 * leftovers, then takes each directory with the workspace extension through migration and manifest
 * load, in that order; a failure there costs that one entry and adds a warning. resolve_workspace
 * runs a fresh scan on each call, so a lookup can also create the library folder and migrate
 * metadata on disk.
 */
#include "workspace/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "workspace/leftovers.hpp"
#include "text/unicode.hpp"
#include "workspace/commit.hpp"
#include "workspace/manifest.hpp"
#include "workspace/names.hpp"

namespace quorlen::workspace {

namespace fs = std::filesystem;

namespace {

enum class Entry : std::uint8_t { Absent, Directory, Link, Other };

// lstat describes a link itself, so a link whose target is gone still counts as Link and not as
// Absent.
Entry entry_kind(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Entry::Absent;
  if (S_ISLNK(st.st_mode)) return Entry::Link;
  if (S_ISDIR(st.st_mode)) return Entry::Directory;
  return Entry::Other;
}

constexpr std::string_view kMigrateFolder = "migrate the workspace metadata directory to Quorlen";

WorkspaceError link_refused(const fs::path& path) {
  return workspace_io_error(kMigrateFolder, path,
                            IoError::raised(IoKind::Other, "the metadata folder is a symbolic link, which is not followed"));
}

// True when the folder lists no entry at all (an unreadable entry counts as one).
std::expected<bool, IoError> folder_is_empty(const fs::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::unexpected(IoError::from_errno(errno));
  bool empty = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // What could not be listed may be a file, so the folder counts as not empty and the caller
      // leaves it in place.
      if (errno != 0) empty = false;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    empty = false;
    break;
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

WorkspaceResult<void> migrate_legacy_metadata(const fs::path& folder) {
  const fs::path legacy = folder / ".tessavine";
  const fs::path current = folder / ".quorlen";
  const Entry legacy_kind = entry_kind(legacy);
  if (legacy_kind == Entry::Absent) return {};
  // A link at either name would move files through it into or out of another tree.
  if (legacy_kind == Entry::Link) return std::unexpected(link_refused(legacy));
  const Entry current_kind = entry_kind(current);
  if (current_kind == Entry::Link) return std::unexpected(link_refused(current));

  if (current_kind == Entry::Absent) {
    auto moved = rename_no_replace(legacy, current);
    if (!moved) return std::unexpected(workspace_io_error(kMigrateFolder, legacy, moved.error()));
    return {};
  }

  // With both folders present only canvas.json is carried over, and only when the current folder
  // has none. If both hold one, the current one stays in use and the legacy copy remains where it
  // is, which also keeps the legacy folder from being removed.
  const fs::path legacy_canvas = legacy / "canvas.json";
  const fs::path current_canvas = current / "canvas.json";
  if (entry_kind(legacy_canvas) != Entry::Absent && entry_kind(current_canvas) == Entry::Absent) {
    auto moved = rename_no_replace(legacy_canvas, current_canvas);
    if (!moved)
      return std::unexpected(
          workspace_io_error("migrate the workspace canvas document to Quorlen", legacy_canvas, moved.error()));
  }
  auto empty = folder_is_empty(legacy);
  if (!empty)
    return std::unexpected(workspace_io_error("inspect the legacy workspace metadata directory", legacy, empty.error()));
  // A legacy folder that still holds something is left alone and the migration counts as done, so
  // the next scan passes through here again.
  if (*empty && ::rmdir(legacy.c_str()) != 0)
    return std::unexpected(workspace_io_error("remove the migrated workspace metadata directory", legacy,
                                              IoError::from_errno(errno)));
  return {};
}

// Lower-cases each name once instead of on each comparison. The keys point into workspaces, so
// that vector must not change until the sort is over. With equal creation times "Alpha" comes
// before "beta"; otherwise the larger created value comes first, whatever the names.
void sort_workspaces(std::vector<WorkspaceSummary>& workspaces) {
  struct Keyed {
    std::string lowered;
    WorkspaceSummary* summary;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(workspaces.size());
  for (auto& w : workspaces) keyed.push_back({text::to_lower_full(w.name), &w});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.summary->created != b.summary->created) return a.summary->created > b.summary->created;
    if (a.lowered != b.lowered) return a.lowered < b.lowered;  // byte order: char_traits<char> compares unsigned
    return a.summary->path.compare(b.summary->path) < 0;
  });
  std::vector<WorkspaceSummary> sorted;
  sorted.reserve(workspaces.size());
  // Only now may the summaries be moved from: the comparison reads their created and path fields.
  for (auto& k : keyed) sorted.push_back(std::move(*k.summary));
  workspaces = std::move(sorted);
}

WorkspaceResult<LibraryScan> scan_workspace_library(const fs::path& library) {
  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return std::unexpected(workspace_io_error("create the workspace library", library, IoError::from_errno(ec.value())));
  // Creations and deletions that a dead process left half done (a deleted workspace's whole
  // tree among them) would otherwise fill the disk, unseen.
  reclaim_commit_leftovers(library);

  DIR* dir = ::opendir(library.c_str());
  if (dir == nullptr)
    return std::unexpected(workspace_io_error("read the workspace library", library, IoError::from_errno(errno)));

  LibraryScan scan;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // A listing error ends the loop but not the scan: workspaces found so far are kept, and the
      // warning names the library itself.
      if (errno != 0)
        scan.warnings.push_back({library, "Could not read a library entry: " + os_error_text(errno)});
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const fs::path path = library / name;
    const auto ext = file_extension(path);
    if (!ext || !text::is_valid_utf8(*ext) || !has_workspace_extension(path)) continue;

    // The listing's own type, never following a link.
    bool is_directory = entry->d_type == DT_DIR;
    // Some file systems do not report a type in the listing, so the entry is then inspected; a
    // failed inspection counts as not a directory.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_directory = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_directory) {
      scan.warnings.push_back({path, "A .qkw entry is not a workspace directory."});
      continue;
    }
    if (auto migrated = migrate_legacy_metadata(path); !migrated) {
      scan.warnings.push_back({path, migrated.error().display()});
      continue;
    }
    auto manifest = load_workspace_manifest(path);
    if (!manifest) {
      scan.warnings.push_back({path, manifest.error().display()});
      continue;
    }
    // Two folders with the same identifier both enter the list; resolve_workspace is where that
    // becomes an error.
    scan.workspaces.push_back({std::move(manifest->name), path, manifest->id, manifest->created, std::nullopt});
  }
  ::closedir(dir);
  sort_workspaces(scan.workspaces);
  return scan;
}

WorkspaceResult<WorkspaceSummary> resolve_workspace(const fs::path& library, const Uuid& id) {
  auto scan = scan_workspace_library(library);
  if (!scan) return std::unexpected(scan.error());
  WorkspaceSummary* match = nullptr;
  for (auto& w : scan->workspaces) {
    if (w.id != id) continue;
    // The loop runs on after the first match, since only the full list shows whether a second
    // folder has the same identifier.
    if (match != nullptr) return std::unexpected(WorkspaceError::duplicate_workspace_identifier(id));
    match = &w;
  }
  if (match == nullptr) return std::unexpected(WorkspaceError::workspace_not_found(id));
  return std::move(*match);
}

}  // namespace quorlen::workspace
