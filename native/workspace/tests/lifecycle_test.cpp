/*
 * Creates and deletes workspaces on a real file system and checks what remains in the library
 * afterwards, after success and after failure alike. Creation must leave either the finished
 * folder or nothing new; deletion must remove everything or put the workspace back under its name.
 * Links, locks held by others, a refused removal and a mounted file system serve as obstacles.
 * Most tests end by comparing the full list of library names, which also exposes forgotten
 * temporaries.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include "workspace/lifecycle.hpp"
#include "workspace/manifest.hpp"
#include "workspace/safe_file.hpp"
#include "workspace/tests/workspace_fixture.hpp"

namespace quorlen::workspace {
namespace {

class LifecycleTest : public testing::ScratchDir {
 protected:
  // Neither folder is made by the fixture, so the first creation has to build the whole path.
  fs::path library() const { return root_ / "Docs" / "Quorlen"; }
  std::vector<std::string> library_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LifecycleTest, CreateBuildsTheWholeWorkspaceAndItsLibrary) {
  auto created = create_workspace_on_disk(library(), "Notes.qkw");
  ASSERT_TRUE(created.has_value()) << created.error().display();
  EXPECT_EQ(created->name, "Notes");
  EXPECT_EQ(created->path, library() / "Notes.qkw");
  // The high half of byte 6 holds the UUID version. Version 7 carries the creation time.
  EXPECT_EQ(created->id[6] >> 4, 7);
  // Nothing but the workspace may be left: no temporary folder and no lock.
  EXPECT_EQ(library_names(), std::vector<std::string>{"Notes.qkw"});
  for (const auto sub : kWorkspaceFolders) {
    EXPECT_TRUE(fs::is_directory(created->path / sub)) << sub;
    // blobs is excused because the layout places another folder, b3, inside it.
    if (sub != "blobs") EXPECT_TRUE(fs::is_empty(created->path / sub)) << sub;
  }
  // Reading back through the loader proves that the file on disk agrees with the returned summary.
  auto manifest = load_workspace_manifest(created->path);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().display();
  EXPECT_EQ(manifest->name, "Notes");
  EXPECT_EQ(manifest->id, created->id);
  EXPECT_EQ(manifest->created, created->created);
}

TEST_F(LifecycleTest, CreateRefusals) {
  ASSERT_TRUE(create_workspace_on_disk(library(), "Notes").has_value());
  // An empty error means that creation must succeed.
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"Notes", "A workspace already exists at " + (library() / "Notes.qkw").string() + "."},
      {"notes.QKW", ""},  // a different folder name on a case-sensitive file system
      {"   ", "Workspace names cannot start or end with whitespace."},
      {"", "Enter a workspace name."},
      {"Notes .qkw", "Workspace names cannot start or end with whitespace."},
      {"a|b", "Workspace names cannot contain path separators or reserved filename characters."},
  };
  for (const auto& c : cases) {
    auto r = create_workspace_on_disk(library(), c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().display(), c.error) << c.name;
    }
  }
  // The refused names left nothing behind. "notes.QKW" became notes.qkw: the suffix is matched in
  // any case and written in lower case, while the name keeps its own. Upper case sorts first by
  // byte value.
  EXPECT_EQ(library_names(), (std::vector<std::string>{"Notes.qkw", "notes.qkw"}));
}

TEST_F(LifecycleTest, CreateNeverReplacesALinkOrALock) {
  fs::create_directories(library());
  // The target does not exist, so a check that follows links would take the name for free.
  fs::create_symlink(root_ / "nowhere", library() / "Dangling.qkw");
  auto r = create_workspace_on_disk(library(), "Dangling");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "A workspace already exists at " + (library() / "Dangling.qkw").string() + ".");

  // A lock that a running commit holds; a file nobody holds would be a dead one, taken over.
  write_file(library() / "Locked.qkw.quorlen-noreplace.lock", "");
  // flock belongs to the open file description, so this handle conflicts with one that the
  // creation opens itself, even within one process. That lets a single process play both commits.
  const int held = ::open((library() / "Locked.qkw.quorlen-noreplace.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  r = create_workspace_on_disk(library(), "Locked");
  ::close(held);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "A workspace already exists at " + (library() / "Locked.qkw").string() + ".");
  // The temporary creation folder is gone.
  EXPECT_EQ(library_names(), (std::vector<std::string>{"Dangling.qkw", "Locked.qkw.quorlen-noreplace.lock"}));
}

TEST_F(LifecycleTest, DeleteByAnyIdentifierFormAndNeverThroughLinks) {
  auto created = create_workspace_on_disk(library(), "Notes");
  ASSERT_TRUE(created.has_value());
  // The folder lies outside the library and is linked from inside the workspace, once as a
  // directory and once as a file. Deletion must remove the links and not what they point at.
  fs::create_directories(root_ / "outside");
  write_file(root_ / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root_ / "outside", created->path / "objects" / "link");
  fs::create_symlink(root_ / "outside" / "keep.txt", created->path / "blobs" / "file-link");

  // An unknown identifier has to fail before anything is touched; the deletion that follows still
  // finds the workspace.
  auto missing = delete_workspace_on_disk(library(), testing::test_id(9));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Workspace 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a09 was not found in the library.");

  ASSERT_TRUE(delete_workspace_on_disk(library(), created->id).has_value());
  EXPECT_TRUE(library_names().empty());
  EXPECT_EQ(read_file(root_ / "outside" / "keep.txt"), "keep");
}

TEST_F(LifecycleTest, FailedRemovalPutsTheRestBack) {
  auto created = create_workspace_on_disk(library(), "Stuck");
  ASSERT_TRUE(created.has_value());
  fs::create_directories(created->path / "objects" / "ab");
  write_file(created->path / "objects" / "ab" / "held", "x");
  // Makes the removal of this one entry fail as if permission were denied, which works even for a
  // user whom file modes do not stop. The hook is global, so it is cleared right after the call,
  // before an assertion can end the test.
  refuse_removal_for_tests = [](const char* name) { return std::string_view(name) == "held"; };
  auto r = delete_workspace_on_disk(library(), created->id);
  refuse_removal_for_tests = nullptr;
  ASSERT_FALSE(r.has_value());
  // The path in the message shows that the workspace is first renamed aside and emptied there. The
  // rest of the temporary name differs each time, so only its start is compared.
  EXPECT_TRUE(r.error().display().starts_with("Could not delete the workspace directory at " +
                                               (library() / ".quorlen-deleting-").string()))
      << r.error().display();
  EXPECT_TRUE(r.error().display().ends_with(": Permission denied (os error 13)"));
  // The file that could not be removed is back under the original workspace name, not stranded in
  // the temporary folder.
  EXPECT_EQ(read_file(created->path / "objects" / "ab" / "held"), "x");
  EXPECT_EQ(library_names(), std::vector<std::string>{"Stuck.qkw"});
}

// A file system mounted on a folder inside a workspace is not the library's: deletion stops
// at it, leaves what it holds alone and puts the workspace back. Runs in a child with a
// mount namespace of its own, where mounting is allowed.
TEST_F(LifecycleTest, DeletionNeverEntersAMountedFolder) {
  auto created = create_workspace_on_disk(library(), "Mounted");
  ASSERT_TRUE(created.has_value());
  const fs::path mount_point = created->path / "objects" / "mnt";
  fs::create_directories(mount_point);
  write_file(created->path / "objects" / "local", "mine");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Mounts are made private before the tmpfs is mounted, otherwise it could propagate to the
    // parent's namespace. If any step is refused, the child exits with 77.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", mount_point.c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(77);
    write_file(mount_point / "elsewhere", "theirs");
    auto r = delete_workspace_on_disk(library(), created->id);
    // Expectations in a forked child would not reach the parent's test result, so each finding
    // gets one bit of the exit status. A status of 5, for example, means that the deletion
    // succeeded and the mounted file was lost.
    int code = 0;
    if (r.has_value()) code |= 1;
    else if (!r.error().display().starts_with("Could not delete the workspace directory at ") ||
             !r.error().display().ends_with(": Invalid cross-device link (os error 18)"))
      code |= 2;
    if (!fs::exists(mount_point / "elsewhere")) code |= 4;
    if (!fs::exists(created->path / "objects" / "mnt")) code |= 8;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Findings add up to 15 at most, so 77 cannot be mistaken for one. This check must come before
  // the bits are read, since 77 has some of them set.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission to mount here";
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code & 1, 0) << "the deletion succeeded";
  EXPECT_EQ(code & 2, 0) << "the deletion failed with another sentence";
  EXPECT_EQ(code & 4, 0) << "a file on the mounted file system was deleted";
  EXPECT_EQ(code & 8, 0) << "the workspace was not put back";
  // The mount vanished with the child's namespace, so the parent sees the plain folder again.
  EXPECT_EQ(library_names(), std::vector<std::string>{"Mounted.qkw"});
}

}  // namespace
}  // namespace quorlen::workspace
