/*
 * Finds the workspace library under a Documents folder and brings an earlier library into it on
 * the way. When only the earlier folder exists it is renamed whole; when both exist its entries
 * move one at a time, and the earlier folder is removed once empty. Entries moved before a failure
 * stay moved, and a later call carries on with the rest.
 */
#include "workspace/library.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

namespace {

// Follows links, so a dangling link counts as absent here, unlike in name_taken.
bool present(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A name in the current library is taken by any entry, a dangling link included, so that
// the move never renames over something that is already there.
bool name_taken(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string failure(const char* sentence, int err) { return sentence + os_error_text(err); }

}  // namespace

Result<fs::path> workspace_library_root_in(const std::optional<fs::path>& documents) {
  if (!documents) return fail("The Documents directory is unavailable: unknown path");
  const fs::path earlier = *documents / kEarlierLibraryFolderName;
  const fs::path current = *documents / kLibraryFolderName;
  if (!present(earlier)) return current;
  if (!present(current)) {
    if (std::rename(earlier.c_str(), current.c_str()) != 0)
      return fail(failure("The Quorlen workspace library could not be migrated: ", errno));
    return current;
  }

  DIR* dir = ::opendir(earlier.c_str());
  if (dir == nullptr) return fail(failure("The previous workspace library could not be read: ", errno));
  for (;;) {
    // readdir answers null both at the end and on an error; only a cleared errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // Saved first, because closedir may change errno.
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return fail(failure("A previous workspace entry could not be read: ", err));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const fs::path target = current / name;
    // The entry stays in the earlier library, which then also stays in place.
    if (name_taken(target)) continue;
    if (std::rename((earlier / name).c_str(), target.c_str()) != 0) {
      const int err = errno;
      ::closedir(dir);
      return fail(failure("A workspace could not be migrated to Quorlen: ", err));
    }
  }

  // Reads the folder again, since skipped entries may remain.
  dir = ::opendir(earlier.c_str());
  if (dir == nullptr) return fail(failure("The previous workspace library could not be checked: ", errno));
  bool holds_anything = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // A read error counts as holding something, so a folder that could not be checked is left
      // alone.
      holds_anything = holds_anything || errno != 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    holds_anything = true;
    break;
  }
  ::closedir(dir);
  if (holds_anything) return current;
  if (::rmdir(earlier.c_str()) != 0)
    return fail(failure("The previous empty workspace library could not be removed: ", errno));
  return current;
}

Result<fs::path> workspace_library_root(const app::AppHandle& app) {
  return workspace_library_root_in(app.documents_dir());
}

}  // namespace quorlen::workspace
