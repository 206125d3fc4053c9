/*
 * Checks how the library root is found under a Documents folder and how a library under the
 * earlier name is carried over to the current one. Resolving the root is not a pure lookup: it may
 * rename the earlier folder or move its entries, so the tests first lay out both folders, then
 * resolve, then inspect the disk. Entries already in the current library win, and what collides
 * stays where it was.
 */
#include <gtest/gtest.h>

#include "workspace/library.hpp"
#include "workspace/tests/test_support.hpp"

namespace quorlen::workspace {
namespace fs = std::filesystem;
namespace {

class LibraryRootTest : public testing::ScratchDir {
 protected:
  fs::path earlier() const { return root_ / "Tessavine"; }
  fs::path current() const { return root_ / "Quorlen"; }
  // Every call can move files, so a test calls this only once its folders are laid out.
  Result<fs::path> root() const { return workspace_library_root_in(root_); }
};

TEST_F(LibraryRootTest, NoDocumentsFolder) {
  auto result = workspace_library_root_in(std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The Documents directory is unavailable: unknown path");
}

TEST_F(LibraryRootTest, NoEarlierLibraryChangesNothing) {
  // The path is returned without being created; making the folder is left to whoever writes to it.
  EXPECT_EQ(*root(), current());
  EXPECT_FALSE(fs::exists(current()));
}

TEST_F(LibraryRootTest, EarlierLibraryAloneTakesTheCurrentName) {
  fs::create_directories(earlier() / "A.qkw");
  EXPECT_EQ(*root(), current());
  EXPECT_TRUE(fs::is_directory(current() / "A.qkw"));
  EXPECT_FALSE(fs::exists(earlier()));
}

TEST_F(LibraryRootTest, BothPresentMovesFreeNamesAndKeepsCollisions) {
  struct Case {
    std::vector<std::string> in_earlier;
    std::vector<std::string> in_current;
    bool earlier_remains;
  } cases[] = {
      {{"A.qkw", "B.qkw", "notes.txt"}, {"C.qkw"}, false},
      {{"A.qkw", "B.qkw"}, {"B.qkw"}, true},
      {{}, {"C.qkw"}, false},
  };
  for (const auto& c : cases) {
    // The cases share one scratch folder, so leftovers of the previous row have to go first.
    fs::remove_all(earlier());
    fs::remove_all(current());
    fs::create_directories(earlier());
    fs::create_directories(current());
    // The content records which side wrote the file, so a replaced file shows even when the names
    // agree.
    for (const auto& n : c.in_earlier) write_file(earlier() / n, "earlier " + n);
    for (const auto& n : c.in_current) write_file(current() / n, "current " + n);
    ASSERT_EQ(*root(), current());
    for (const auto& n : c.in_earlier) {
      // In the second row B.qkw is in both folders: it must still read "current B.qkw", and the
      // earlier copy keeps the earlier folder alive. A.qkw is free and moves.
      const bool collided = std::find(c.in_current.begin(), c.in_current.end(), n) != c.in_current.end();
      EXPECT_EQ(read_file(current() / n), (collided ? "current " : "earlier ") + n);
      EXPECT_EQ(fs::exists(earlier() / n), collided) << n;
    }
    EXPECT_EQ(fs::exists(earlier()), c.earlier_remains);
  }
}

TEST_F(LibraryRootTest, DanglingLinkInTheCurrentLibraryIsNotReplaced) {
  fs::create_directories(earlier() / "A.qkw");
  fs::create_directories(current());
  // A check that follows links would call this name free, since the target does not exist. The
  // link still occupies the name, so the earlier workspace has to stay behind.
  fs::create_symlink(root_ / "nowhere", current() / "A.qkw");
  ASSERT_EQ(*root(), current());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(current() / "A.qkw")));
  EXPECT_TRUE(fs::is_directory(earlier() / "A.qkw"));
}

}  // namespace
}  // namespace quorlen::workspace
