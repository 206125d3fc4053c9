/*
 * Creates and deletes whole workspaces by way of temporary names. Creation settles the name,
 * destination and manifest bytes first, then builds the folders and manifest in a locked temporary
 * folder and commits that to the destination; until then TemporaryFolder removes it on every early
 * return. Deletion finds the workspace by its identifier, locks it, moves it to a temporary name
 * and removes the tree there. Both keep their lock to the end, so that a leftover scan passes over
 * the work in progress.
 */
#include "workspace/lifecycle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "workspace/commit.hpp"
#include "workspace/leftovers.hpp"
#include "workspace/manifest.hpp"
#include "workspace/names.hpp"
#include "workspace/safe_file.hpp"

namespace quorlen::workspace {

namespace fs = std::filesystem;

namespace {

// Removes the temporary creation folder unless the workspace was committed.
class TemporaryFolder {
 public:
  // Held locked until it is committed or removed: a scan meanwhile leaves it alone.
  explicit TemporaryFolder(fs::path path)
      : path_(std::move(path)), held_(hold_temporary(path_).value_or(UniqueFd())) {}
  // A copy would remove the same folder a second time.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    // Members are destroyed after this body, so the lock is still held while the tree is removed.
    if (!committed_) (void)remove_tree_no_follow(path_);
  }
  void committed() { committed_ = true; }

 private:
  fs::path path_;
  // Declared after path_ because its initializer reads path_, and members are initialized in
  // declaration order.
  UniqueFd held_;
  bool committed_ = false;
};

// Unlike create_directories, mkdir fails when the entry already exists, so success means that the
// folder is new.
std::expected<void, IoError> make_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace

WorkspaceResult<WorkspaceSummary> create_workspace_on_disk(const fs::path& library, std::string_view name) {
  auto canonical = validate_workspace_name(name);
  if (!canonical) return std::unexpected(canonical.error());

  std::error_code ec;
  // A library folder that already exists is not an error here.
  fs::create_directories(library, ec);
  if (ec) return std::unexpected(workspace_io_error("create the workspace library", library, IoError::from_errno(ec.value())));

  auto destination = workspace_destination_path(library / (*canonical + ".qkw"));
  if (!destination) return std::unexpected(destination.error());
  // A bare file name has no parent path, and stat on an empty path would fail.
  const fs::path parent = destination->has_parent_path() ? destination->parent_path() : fs::path(".");
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(WorkspaceError::invalid_workspace_input("The selected parent directory does not exist."));
  // lstat also finds a dangling link, which therefore counts as an existing workspace.
  if (::lstat(destination->c_str(), &st) == 0) return std::unexpected(WorkspaceError::workspace_exists(*destination));
  // Only ENOENT means that the name is free; after another error, such as a denied search, nothing
  // is known about it.
  if (errno != ENOENT)
    return std::unexpected(workspace_io_error("check the workspace destination", *destination, IoError::from_errno(errno)));

  auto workspace_name = workspace_name_from_path(*destination);
  if (!workspace_name) return std::unexpected(workspace_name.error());
  const Uuid id = new_uuid_v7();
  auto created = now_unix_millis();
  if (!created) return std::unexpected(created.error());
  // Encoded before the temporary folder is made, so a failure up to here leaves nothing to clean
  // up there.
  auto bytes = write_workspace_manifest({*workspace_name, id, *created});
  if (!bytes) return std::unexpected(bytes.error());

  // Derived from the destination's own parent, as a rename works only within one file system.
  const fs::path temporary = temporary_creation_path(parent);
  if (auto made = make_directory(temporary); !made)
    return std::unexpected(workspace_io_error("create the temporary workspace directory", temporary, made.error()));
  // From here on, every return before committed() removes the temporary folder.
  TemporaryFolder guard(temporary);

  for (const auto sub : kWorkspaceFolders) {
    const fs::path folder = temporary / sub;
    std::error_code sub_ec;
    fs::create_directories(folder, sub_ec);
    if (sub_ec)
      return std::unexpected(workspace_io_error("create the workspace directory structure", folder,
                                                IoError::from_errno(sub_ec.value())));
  }

  const fs::path manifest_path = temporary / kManifestFileName;
  // O_EXCL makes the open fail if the manifest already exists instead of writing into it.
  auto file = open_regular_for_writing_no_follow(manifest_path, O_CREAT | O_EXCL);
  if (!file) {
    const IoError& error = file.error().error;
    return std::unexpected(workspace_io_error("create the workspace manifest", manifest_path,
                                              file.error().stage == OpenStage::Open
                                                  ? error
                                                  : IoError::raised(IoKind::Other, "not a regular file")));
  }
  auto written = write_all(file->fd.get(), *bytes);
  // Flushed only after a complete write, and before the commit, so that the final name does not
  // appear ahead of the manifest's data. Either failure is reported as a write error.
  if (written && ::fsync(file->fd.get()) != 0) written = std::unexpected(IoError::from_errno(errno));
  if (!written) return std::unexpected(workspace_io_error("write the workspace manifest", manifest_path, written.error()));
  // Assigning an empty descriptor closes the file before the folder is moved.
  file->fd = UniqueFd();

  if (auto committed = commit_workspace_directory(temporary, *destination); !committed)
    return std::unexpected(committed.error());
  // Must follow the successful commit directly: set earlier, a failed commit would leave the
  // temporary folder behind.
  guard.committed();
  return WorkspaceSummary{*workspace_name, *destination, id, *created, std::nullopt};
}

WorkspaceResult<void> delete_workspace_on_disk(const fs::path& library, const Uuid& id) {
  auto workspace = resolve_workspace(library, id);
  if (!workspace) return std::unexpected(workspace.error());
  const fs::path temporary = temporary_deletion_path(library);
  // Locked before it takes the temporary name, so that no scan ever sees it unheld while
  // this process lives; a deletion that dies half way is finished by the next scan.
  const auto held = hold_temporary(workspace->path);
  // If this move fails, nothing has been removed yet and the workspace keeps its path.
  if (auto moved = commit_without_replace(workspace->path, temporary); !moved)
    return std::unexpected(workspace_io_error("prepare the workspace for deletion", workspace->path, moved.error()));
  // When removal fails, what remains is moved back to the old path. The result of that move is
  // ignored, so the caller gets the removal's error.
  if (auto removed = remove_tree_no_follow(temporary); !removed) {
    (void)commit_without_replace(temporary, workspace->path);
    return std::unexpected(workspace_io_error("delete the workspace directory", temporary, removed.error()));
  }
  return {};
}

}  // namespace quorlen::workspace
