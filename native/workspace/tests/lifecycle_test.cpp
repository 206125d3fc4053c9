#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workspace/lifecycle.hpp"
#include "workspace/manifest.hpp"
#include "workspace/tests/workspace_fixture.hpp"

namespace quorlen::workspace {
namespace {

class LifecycleTest : public testing::ScratchDir {
 protected:
  fs::path library() const { return root_ / "Docs" / "Quorlen"; }
  std::vector<std::string> library_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LifecycleTest, CreateBuildsTheWholeWorkspaceAndItsLibrary) {
  auto created = create_workspace_on_disk(library(), "Notes.qkw");
  ASSERT_TRUE(created.has_value()) << created.error().display();
  EXPECT_EQ(created->name, "Notes");
  EXPECT_EQ(created->path, library() / "Notes.qkw");
  EXPECT_EQ(created->id[6] >> 4, 7);
  EXPECT_EQ(library_names(), std::vector<std::string>{"Notes.qkw"});
  for (const auto sub : kWorkspaceFolders) {
    EXPECT_TRUE(fs::is_directory(created->path / sub)) << sub;
    if (sub != "blobs") EXPECT_TRUE(fs::is_empty(created->path / sub)) << sub;
  }
  auto manifest = load_workspace_manifest(created->path);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().display();
  EXPECT_EQ(manifest->name, "Notes");
  EXPECT_EQ(manifest->id, created->id);
  EXPECT_EQ(manifest->created, created->created);
}

TEST_F(LifecycleTest, CreateRefusals) {
  ASSERT_TRUE(create_workspace_on_disk(library(), "Notes").has_value());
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
  EXPECT_EQ(library_names(), (std::vector<std::string>{"Notes.qkw", "notes.qkw"}));
}

TEST_F(LifecycleTest, CreateNeverReplacesALinkOrALock) {
  fs::create_directories(library());
  fs::create_symlink(root_ / "nowhere", library() / "Dangling.qkw");
  auto r = create_workspace_on_disk(library(), "Dangling");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "A workspace already exists at " + (library() / "Dangling.qkw").string() + ".");

  write_file(library() / "Locked.qkw.quorlen-noreplace.lock", "");
  r = create_workspace_on_disk(library(), "Locked");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "A workspace already exists at " + (library() / "Locked.qkw").string() + ".");
  // The temporary creation folder is gone.
  EXPECT_EQ(library_names(), (std::vector<std::string>{"Dangling.qkw", "Locked.qkw.quorlen-noreplace.lock"}));
}

TEST_F(LifecycleTest, DeleteByAnyIdentifierFormAndNeverThroughLinks) {
  auto created = create_workspace_on_disk(library(), "Notes");
  ASSERT_TRUE(created.has_value());
  fs::create_directories(root_ / "outside");
  write_file(root_ / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(root_ / "outside", created->path / "objects" / "link");
  fs::create_symlink(root_ / "outside" / "keep.txt", created->path / "blobs" / "file-link");

  auto missing = delete_workspace_on_disk(library(), testing::test_id(9));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Workspace 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a09 was not found in the library.");

  ASSERT_TRUE(delete_workspace_on_disk(library(), created->id).has_value());
  EXPECT_TRUE(library_names().empty());
  EXPECT_EQ(read_file(root_ / "outside" / "keep.txt"), "keep");
}

TEST_F(LifecycleTest, FailedRemovalPutsTheRestBack) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  auto created = create_workspace_on_disk(library(), "Stuck");
  ASSERT_TRUE(created.has_value());
  fs::create_directories(created->path / "objects" / "ab");
  write_file(created->path / "objects" / "ab" / "held", "x");
  fs::permissions(created->path / "objects" / "ab", fs::perms::owner_read | fs::perms::owner_exec);
  auto r = delete_workspace_on_disk(library(), created->id);
  fs::permissions(created->path / "objects" / "ab", fs::perms::owner_all);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("Could not delete the workspace directory at " +
                                               (library() / ".quorlen-deleting-").string()))
      << r.error().display();
  EXPECT_TRUE(r.error().display().ends_with(": Permission denied (os error 13)"));
  EXPECT_EQ(read_file(created->path / "objects" / "ab" / "held"), "x");
  EXPECT_EQ(library_names(), std::vector<std::string>{"Stuck.qkw"});
}

}  // namespace
}  // namespace quorlen::workspace
