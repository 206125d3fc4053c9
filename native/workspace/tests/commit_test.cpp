/*
 * Tests the step that moves a prepared folder to its final name and refuses if that name is taken.
 * A lock file beside the destination keeps two commits apart, and it counts only while a process
 * holds an flock on it. The tests cover taken names, held and abandoned locks, a commit killed
 * halfway, destinations without a name and the error sentences of the workspace-level wrapper. The
 * clock and temporary-name helpers are checked at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "workspace/commit.hpp"
#include "workspace/tests/test_support.hpp"

namespace quorlen::workspace {
namespace {

class CommitTest : public testing::ScratchDir {
 protected:
  // The folder has the same name on each call, so a test that needs a fresh one must first have
  // moved or removed the last.
  fs::path source() {
    const fs::path s = root_ / ".quorlen-creating-x";
    fs::create_directory(s);
    write_file(s / "manifest.qkm", "new");
    return s;
  }
  // Repeats the commit's own naming rule, and the two must change together: Notes.qkw is guarded
  // by Notes.qkw.quorlen-noreplace.lock in the same folder.
  fs::path lock_for(const fs::path& destination) {
    return destination.parent_path() / (destination.filename().string() + ".quorlen-noreplace.lock");
  }
  // lstat does not follow links, so a dangling link still counts as an entry; fs::exists would
  // report it as absent.
  static bool entry_exists(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }
};

TEST_F(CommitTest, MovesAFolderToAFreeName) {
  const fs::path src = source();
  const fs::path dest = root_ / "Notes.qkw";
  ASSERT_TRUE(commit_without_replace(src, dest).has_value());
  EXPECT_FALSE(entry_exists(src));
  EXPECT_EQ(read_file(dest / "manifest.qkm"), "new");
  EXPECT_FALSE(entry_exists(lock_for(dest)));
}

// The empty folder matters because a plain POSIX rename replaces an empty directory without
// complaint. The makers are lambdas without captures, as function pointers require, so the root is
// passed in.
TEST_F(CommitTest, NeverReplacesWhatIsThere) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& dest, const fs::path& root);
    const char* text;
  } cases[] = {
      {"existing folder",
       [](const fs::path& d, const fs::path&) {
         fs::create_directory(d);
         std::ofstream(d / "keep") << "old";
       },
       "destination already exists"},
      {"empty folder", [](const fs::path& d, const fs::path&) { fs::create_directory(d); },
       "destination already exists"},
      {"existing file", [](const fs::path& d, const fs::path&) { std::ofstream(d) << "old"; },
       "destination already exists"},
      {"dangling link", [](const fs::path& d, const fs::path& r) { fs::create_symlink(r / "nowhere", d); },
       "destination already exists"},
      {"lock is a dangling link",
       [](const fs::path& d, const fs::path& r) {
         // Here the destination is free and only the lock's name is taken, so the kind is the same
         // but the text differs.
         fs::create_symlink(r / "nowhere", d.parent_path() / (d.filename().string() + ".quorlen-noreplace.lock"));
       },
       "destination is being committed"},
  };
  // The counter names the destinations in table order, and the checks after the loop rely on it:
  // Case0 is the existing folder and Case3 the dangling link.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path src = source();
    const fs::path dest = root_ / ("Case" + std::to_string(n++) + ".qkw");
    c.make(dest, root_);
    const bool had_lock = entry_exists(lock_for(dest));
    auto result = commit_without_replace(src, dest);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind, IoKind::AlreadyExists) << c.what;
    EXPECT_EQ(result.error().text, c.text) << c.what;
    EXPECT_EQ(read_file(src / "manifest.qkm"), "new") << c.what;  // source left in place
    // Our own lock is gone; a lock that someone else holds stays.
    EXPECT_EQ(entry_exists(lock_for(dest)), had_lock) << c.what;
    fs::remove_all(src);
  }
  EXPECT_EQ(read_file(root_ / "Case0.qkw" / "keep"), "old");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "Case3.qkw")));
}

// The lock file counts only while a live commit holds it: one whose commit is running keeps
// others out, one left behind by a process that died is taken over.
TEST_F(CommitTest, ALockCountsOnlyWhileItsCommitRuns) {
  const fs::path dest = root_ / "Notes.qkw";
  // An flock belongs to the open file description, so this separate open conflicts with the
  // commit's own even inside one process and can play the part of another commit.
  const int held = ::open(lock_for(dest).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const fs::path src = source();
  auto blocked = commit_without_replace(src, dest);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().text, "destination is being committed");
  EXPECT_TRUE(entry_exists(lock_for(dest)));

  // The same file with nobody holding it is what a killed commit leaves.
  ::close(held);
  // Closing the descriptor dropped the lock but left the file. The refused commit did not touch
  // src, so it can be used again.
  ASSERT_TRUE(commit_without_replace(src, dest).has_value());
  EXPECT_EQ(read_file(dest / "manifest.qkm"), "new");
  EXPECT_FALSE(entry_exists(lock_for(dest)));
}

TEST_F(CommitTest, ACommitKilledWhileHoldingItsLockBlocksNothing) {
  const fs::path dest = root_ / "Notes.qkw";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stops inside its commit, lock held, and is killed there.
    static int signal_fd = ready[1];
    // Set after the fork, so the hook exists only in the child and the parent's commits do not
    // pause. The descriptor is static because the lambda captures nothing.
    commit_pause_for_tests = [] {
      (void)::write(signal_fd, "x", 1);
      for (;;) ::pause();
    };
    (void)commit_without_replace(source(), dest);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits until the child is inside its commit. With the parent's write end closed, a child that
  // dies early makes the read return 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_TRUE(entry_exists(lock_for(dest)));
  // Uses another name than source(), whose folder the child has already created in the same root.
  const fs::path src = root_ / ".quorlen-creating-y";
  fs::create_directory(src);
  write_file(src / "manifest.qkm", "second");
  // While the child lives, its commit holds the name.
  auto blocked = commit_without_replace(src, dest);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().text, "destination is being committed");

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting for the child makes sure that its descriptors are closed, and the flock with them,
  // before the commit is tried again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(entry_exists(lock_for(dest)));  // left behind, as a kill leaves it
  ASSERT_TRUE(commit_without_replace(src, dest).has_value());
  EXPECT_EQ(read_file(dest / "manifest.qkm"), "second");
  EXPECT_FALSE(entry_exists(lock_for(dest)));
}

TEST_F(CommitTest, DestinationWithoutANameIsInvalidInput) {
  const fs::path src = source();
  // For the last two, filename() returns "..", not an empty path, so the commit has to treat that
  // as having no name too.
  for (const fs::path& dest : {fs::path("/"), root_ / "..", root_ / "x" / ".."}) {
    auto result = commit_without_replace(src, dest);
    ASSERT_FALSE(result.has_value()) << dest;
    EXPECT_EQ(result.error().kind, IoKind::InvalidInput);
    EXPECT_EQ(result.error().text, "destination has no file name");
  }
}

TEST_F(CommitTest, WorkspaceCommitMapsExistingToWorkspaceExists) {
  const fs::path dest = root_ / "Notes.qkw";
  fs::create_directory(dest);
  auto result = commit_workspace_directory(source(), dest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "A workspace already exists at " + dest.string() + ".");

  // A failure other than a taken name keeps the system's own text after the path, and no lock file
  // may remain afterwards.
  auto missing = commit_workspace_directory(root_ / "missing", root_ / "Other.qkw");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(),
            "Could not commit the workspace directory without replacing existing data at " +
                (root_ / "Other.qkw").string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(entry_exists(lock_for(root_ / "Other.qkw")));
}

// Part milliseconds are cut off, not rounded: 123.999999 ms past the second gives 123. Dividing -1
// ns the same way would give 0, so the sign has to be checked on the nanoseconds.
TEST(ClockTest, MillisecondsSinceTheEpoch) {
  EXPECT_EQ(*unix_millis_from_nanos(0), 0u);
  EXPECT_EQ(*unix_millis_from_nanos(1'700'000'000'123'999'999), 1'700'000'000'123u);
  auto before = unix_millis_from_nanos(-1);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().display(), "The system clock is before the Unix epoch.");
  EXPECT_GT(*now_unix_millis(), 1'600'000'000'000u);
}

TEST(TemporaryNamesTest, CarryTheirPrefixAndAFreshVersion7Uuid) {
  const fs::path a = temporary_creation_path("/lib");
  const fs::path b = temporary_deletion_path("/lib");
  EXPECT_EQ(a.parent_path(), "/lib");
  EXPECT_TRUE(a.filename().string().starts_with(".quorlen-creating-"));
  EXPECT_TRUE(b.filename().string().starts_with(".quorlen-deleting-"));
  // 18 is the length of ".quorlen-creating-", so the rest must parse as a UUID. The high half of
  // byte 6 holds its version.
  const auto id = parse_uuid(a.filename().string().substr(18));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ((*id)[6] >> 4, 7);
  EXPECT_NE(a.filename(), temporary_creation_path("/lib").filename());
}

}  // namespace
}  // namespace quorlen::workspace
