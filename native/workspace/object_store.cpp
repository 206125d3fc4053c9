/*
 * Lists, creates and replaces the object files below a workspace's "objects" folder. A listing
 * walks two levels of shard folders, reads the object files it finds and sorts the results;
 * trouble with a single entry is recorded beside the readable objects instead of ending the
 * listing. Both writers put the bytes in a temporary file in the destination's own folder, flush
 * it and only then move it to its final name, so a reader of that name doesn't meet a half-written
 * object.
 */
#include "workspace/object_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "workspace/commit.hpp"
#include "workspace/safe_file.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotPlainFolder =
    "Symbolic links and non-directory entries are not allowed in the object store.";

// The extension of a name: after its last dot, none when the only dot starts the name.
bool has_object_extension(std::string_view name) {
  // Only the last dot counts and case is ignored: "a.QKO" matches, while "a.qko.tmp" and a bare
  // ".qko" do not.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(extension[0]) == 'q' && lower(extension[1]) == 'k' && lower(extension[2]) == 'o';
}

// Closes the stream on every way out of the scan; closedir also closes the descriptor beneath it,
// which must not be closed a second time.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// Walks one folder of the tree through descriptors opened without following links, so a
// folder swapped for a link after it was inspected is not entered.
void scan_object_directory(int folder_fd, const fs::path& folder, int depth, std::vector<fs::path>& files,
                           std::vector<UnreadableObjectEntry>& entries) {
  // The scan owns `folder_fd`: fdopendir takes it over when it succeeds, and it is closed by hand
  // when it fails.
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return;
  }
  DirCloser closer{dir};
  for (;;) {
    // readdir answers null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        entries.push_back({"Could not read an object directory entry: " + os_error_text(errno), folder});
      return;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path path = folder / name;
    struct stat info {};
    // Looks the name up relative to the open folder and without following links, so a link is seen
    // as a link.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      entries.push_back({"Could not read an object directory entry: " + os_error_text(errno), folder});
      continue;
    }
    const bool link = S_ISLNK(info.st_mode);
    const bool folder_entry = S_ISDIR(info.st_mode);
    // Depth 0 is "objects" and depth 1 a first-level shard; only depth 2 holds objects. Thus
    // objects/ab/cd/x.qko is considered, while a regular file objects/x.qko is passed over without
    // an entry.
    if (depth < 2) {
      if (link) {
        entries.push_back({"Symbolic links are not allowed in the object store.", path});
      } else if (folder_entry) {
        // O_NOFOLLOW covers the gap since the fstatat above: a folder replaced by a link in
        // between fails to open and is recorded.
        const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          entries.push_back(
              {workspace_io_error("read the knowledge object directory", path, IoError::from_errno(errno)).display(),
               path});
          continue;
        }
        scan_object_directory(child, path, depth + 1, files, entries);
      }
      continue;
    }
    // The extension is tested before the type, so temporary files and other foreign names are
    // skipped silently, but a folder or link named like an object is reported.
    if (!has_object_extension(name)) continue;
    if (S_ISREG(info.st_mode))
      files.push_back(path);
    else
      entries.push_back({"A .qko entry is not a regular object file.", path});
  }
}

fs::path temporary_object_path(const fs::path& folder) {
  // A fresh identifier keeps concurrent writers apart, the shared folder keeps the later rename
  // within one directory, and the ".tmp" ending keeps the file out of listings.
  return folder / (".quorlen-object-" + format_uuid(new_uuid_v7()) + ".tmp");
}

// Creates `temporary` (create-new), writes the bytes and flushes them; the file is removed
// again when writing fails. The answer holds the file locked until the caller has renamed
// or removed it (a scan meanwhile leaves it alone).
WorkspaceResult<UniqueFd> write_temporary(const fs::path& temporary, std::span<const std::uint8_t> bytes,
                                          std::string_view create_action, std::string_view write_action) {
  auto opened = open_regular_for_writing_no_follow(temporary, O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(workspace_io_error(create_action, temporary, opened.error().error));
  (void)::flock(opened->fd.get(), LOCK_EX | LOCK_NB);
  auto written = write_all(opened->fd.get(), bytes);
  // Flushing before the caller's rename keeps the final name from pointing at contents that never
  // reached the disk after a crash.
  if (written && ::fsync(opened->fd.get()) != 0) written = std::unexpected(IoError::from_errno(errno));
  if (!written) {
    opened->fd = UniqueFd();
    ::unlink(temporary.c_str());
    return std::unexpected(workspace_io_error(write_action, temporary, written.error()));
  }
  return std::move(opened->fd);
}

}  // namespace

// Makes one level at most, so a parent has to be ensured before its child. An existing entry is no
// error for mkdir; lstat then decides, refusing a link even when it leads to a folder. Without
// `create`, a missing folder is an error.
WorkspaceResult<void> ensure_object_shard_directory(const fs::path& folder, bool create) {
  if (create && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return std::unexpected(
        workspace_io_error("create the knowledge object shard directory", folder, IoError::from_errno(errno)));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return std::unexpected(
        workspace_io_error("inspect the knowledge object shard directory", folder, IoError::from_errno(errno)));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(WorkspaceError::invalid_object(folder, std::string(kNotPlainFolder)));
  return {};
}

void sort_listed_objects(std::vector<KnowledgeObject>& objects) {
  // Newest first; equal times fall back to the larger identifier and then the title, so the result
  // doesn't depend on the order readdir gave.
  std::sort(objects.begin(), objects.end(), [](const KnowledgeObject& a, const KnowledgeObject& b) {
    if (a.created != b.created) return a.created > b.created;
    if (a.id != b.id) return a.id > b.id;
    return a.title < b.title;
  });
}

void sort_unreadable_object_entries(std::vector<UnreadableObjectEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const UnreadableObjectEntry& a, const UnreadableObjectEntry& b) {
    return a.path.compare(b.path) < 0;
  });
}

WorkspaceResult<ObjectListing> list_knowledge_objects(const fs::path& workspace) {
  const fs::path root = workspace / "objects";
  if (auto checked = ensure_object_shard_directory(root, false); !checked) return std::unexpected(checked.error());
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0)
    return std::unexpected(
        workspace_io_error("read the knowledge object directory", root, IoError::from_errno(errno)));

  std::vector<fs::path> files;
  ObjectListing listing;
  scan_object_directory(root_fd, root, 0, files, listing.unreadable);
  // Reading starts once the walk is over and its folders are closed. Failures here join those of
  // the scan, which is why sorting waits until after the loop.
  for (const auto& file : files) {
    auto object = read_knowledge_object(file);
    if (object)
      listing.objects.push_back(std::move(*object));
    else
      listing.unreadable.push_back({object.error().display(), file});
  }
  sort_listed_objects(listing.objects);
  sort_unreadable_object_entries(listing.unreadable);
  return listing;
}

WorkspaceResult<void> write_new_knowledge_object(const fs::path& workspace, const Uuid& id,
                                                 std::span<const std::uint8_t> bytes) {
  const fs::path root = workspace / "objects";
  // The "objects" folder must already exist; only the two shard levels below it are created on
  // demand.
  if (auto checked = ensure_object_shard_directory(root, false); !checked) return std::unexpected(checked.error());
  const fs::path destination = workspace / knowledge_object_path(id);
  const fs::path second = destination.parent_path();
  if (auto checked = ensure_object_shard_directory(second.parent_path(), true); !checked)
    return std::unexpected(checked.error());
  if (auto checked = ensure_object_shard_directory(second, true); !checked) return std::unexpected(checked.error());

  const fs::path temporary = temporary_object_path(second);
  auto written =
      write_temporary(temporary, bytes, "create the temporary knowledge object", "write the temporary knowledge object");
  if (!written) return std::unexpected(std::move(written).error());
  // `written` still holds the locked descriptor here and until the function returns, so the
  // temporary file stays locked through the commit.
  auto committed = commit_without_replace(temporary, destination);
  if (!committed) {
    ::unlink(temporary.c_str());
    // An occupied destination gets its own error, and the object already there is left as it was.
    if (committed.error().kind == IoKind::AlreadyExists) return std::unexpected(WorkspaceError::object_exists(id));
    return std::unexpected(workspace_io_error("commit the knowledge object without replacing existing data",
                                              destination, committed.error()));
  }
  return {};
}

WorkspaceResult<void> replace_knowledge_object(const fs::path& workspace, const Uuid& id,
                                               std::span<const std::uint8_t> bytes) {
  const fs::path destination = workspace / knowledge_object_path(id);
  struct stat info {};
  // An update needs an existing object: a missing destination is an error, not a reason to create
  // one.
  if (::lstat(destination.c_str(), &info) != 0)
    return std::unexpected(
        workspace_io_error("inspect the knowledge object before updating", destination, IoError::from_errno(errno)));
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
    return std::unexpected(WorkspaceError::invalid_object(destination, "The object is not a regular file."));

  const fs::path temporary = temporary_object_path(destination.parent_path());
  auto written = write_temporary(temporary, bytes, "create the temporary knowledge object update",
                                "write the temporary knowledge object update");
  if (!written) return std::unexpected(std::move(written).error());
  // The rename swaps the file in one step, so a reader that already has the old one open keeps
  // reading the old bytes.
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(
        workspace_io_error("commit the knowledge object update", destination, IoError::from_errno(error)));
  }
  return {};
}

}  // namespace quorlen::workspace
