// Reclaiming what dead commits left: only the client's own names, only when no running
// commit holds them, never through a link.
#include "workspace/leftovers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

#include "workspace/tests/test_support.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {
namespace {

using testing::ScratchDir;

// Builds a version 7 identifier whose embedded time lies the given age in the past. Age is thus
// set through the name alone, and no test has to wait or change file times. The other bytes are
// fixed, so two calls in the same millisecond with the same age give the same identifier.
std::string uuid_at(std::chrono::milliseconds age) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return format_uuid(uuid_v7_from(static_cast<std::uint64_t>((now - age).count()),
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}
// Five minutes is old enough to be reclaimed, whereas a name one second old has to stay.
const std::string kOld = uuid_at(std::chrono::minutes(5));

void touch(const fs::path& path) { std::ofstream(path) << "x"; }
// Files sit at two depths, so removing such a tree needs real recursion and not just the removal
// of an empty folder.
void make_tree(const fs::path& path) {
  fs::create_directories(path / "objects" / "ab");
  touch(path / "objects" / "ab" / "one.qko");
  touch(path / "workspace.json");
}

class CommitLeftovers : public ScratchDir {};

TEST_F(CommitLeftovers, DeadCommitsAreRemovedAndEverythingElseStays) {
  struct Case {
    const char* name;
    std::string entry;
    bool folder;
    bool removed;
  };
  // Well formed, but the third group starts with 4, the version digit, where the client's own
  // names carry 7.
  const std::string v4 = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  const Case cases[] = {
      {"dead creation", ".quorlen-creating-" + kOld, true, true},
      {"dead deletion holding a workspace", ".quorlen-deleting-" + kOld, true, true},
      {"dead object write", ".quorlen-object-" + kOld + ".tmp", false, true},
      {"dead canvas save", ".canvas-" + kOld + ".tmp", false, true},
      {"dead commit's lock", "Notes.qkw.quorlen-noreplace.lock", false, true},
      {"just made, not yet locked", ".quorlen-creating-" + uuid_at(std::chrono::seconds(1)), true,
       false},
      {"not a uuid", ".quorlen-creating-holiday", true, false},
      {"a uuid of another version", ".quorlen-deleting-" + v4, true, false},
      {"upper-case uuid", ".quorlen-object-" + [] {
         // The cast to unsigned char is needed because toupper is undefined for negative values.
         std::string u = kOld;
         for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return u;
       }() + ".tmp", false, false},
      {"object name without its suffix", ".quorlen-object-" + kOld, false, false},
      {"without the leading dot", "quorlen-creating-" + kOld, true, false},
      {"the user's own temporary file", "draft.tmp", false, false},
      {"a workspace", "Notes.qkw", true, false},
      {"only the lock suffix", ".quorlen-noreplace.lock", false, false},
  };
  for (const auto& c : cases) {
    const fs::path path = root_ / c.entry;
    if (c.folder) make_tree(path);
    else touch(path);
  }
  // Taken from the table, so a new row needs no second edit. The lock is counted although it was
  // made a moment ago: its name carries no time, so being unheld is enough.
  const std::size_t expected_removed =
      static_cast<std::size_t>(std::count_if(std::begin(cases), std::end(cases),
                                             [](const Case& c) { return c.removed; }));
  EXPECT_EQ(reclaim_commit_leftovers(root_), expected_removed);
  // symlink_status looks at the entry itself, so a link would count as present even if its target
  // were gone.
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(root_ / c.entry)), !c.removed) << c.name;
}

TEST_F(CommitLeftovers, HeldTemporariesAndLinksAreLeftAlone) {
  const fs::path creating = root_ / (".quorlen-creating-" + kOld);
  const fs::path object = root_ / (".quorlen-object-" + kOld + ".tmp");
  make_tree(creating);
  touch(object);
  // The holds last as long as these handles, so they must outlive the first reclaim below. Both
  // names are old enough to go, which leaves the hold as the only thing protecting them.
  auto held_folder = hold_temporary(creating);
  auto held_file = hold_temporary(object);
  ASSERT_TRUE(held_folder && held_file);

  // A link under a leftover's name points at the user's folder: neither is touched.
  const fs::path outside = root_ / "outside";
  make_tree(outside);
  const fs::path link = root_ / (".quorlen-deleting-" + kOld);
  fs::create_directory_symlink(outside, link);
  const fs::path fifo = root_ / (".canvas-" + kOld + ".tmp");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reclaim that opened
  // this entry carelessly would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // All four entries have matching names and sufficient age; two stay because they are held, one
  // as a link and one as a FIFO.
  EXPECT_EQ(reclaim_commit_leftovers(root_), 0u);
  EXPECT_TRUE(fs::exists(creating / "objects" / "ab" / "one.qko"));
  EXPECT_TRUE(fs::exists(object));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside / "objects" / "ab" / "one.qko"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));

  // Once the commit lets go, they are leftovers.
  *held_folder = UniqueFd();
  *held_file = UniqueFd();
  // Two and not four: the link and the FIFO are still there and still do not count.
  EXPECT_EQ(reclaim_commit_leftovers(root_), 2u);
  EXPECT_FALSE(fs::exists(creating));
  EXPECT_FALSE(fs::exists(object));
}

TEST_F(CommitLeftovers, TheLockOfAKilledProcessNoLongerProtects) {
  const fs::path deleting = root_ / (".quorlen-deleting-" + kOld);
  make_tree(deleting);
  // The pipe lets the child report that it holds the folder, so the parent does not have to guess
  // with a sleep.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child takes the hold after the fork, so it belongs to the child alone and ends with it. It
  // then pauses to stay alive, and would leave through _exit, which skips the parent's test
  // teardown.
  if (child == 0) {
    auto held = hold_temporary(deleting);
    (void)!::write(ready[1], held ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  // Blocks until the child has answered; without it the reclaim could run before the hold exists.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(reclaim_commit_leftovers(root_), 0u) << "a live process holds it";
  EXPECT_TRUE(fs::exists(deleting));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The child was reaped first. Once waitpid returns, the kernel has closed its descriptors, so
  // the hold is gone although nobody released it.
  EXPECT_EQ(reclaim_commit_leftovers(root_), 1u);
  EXPECT_FALSE(fs::exists(deleting));
}

TEST_F(CommitLeftovers, AWorkspaceLosesItsDeadWritesAndKeepsItsObjects) {
  const fs::path workspace = root_ / "Notes.qkw";
  const fs::path shard = workspace / "objects" / "01" / "9a";
  fs::create_directories(shard);
  fs::create_directories(workspace / ".quorlen");
  touch(shard / "019a.qko");
  touch(shard / (".quorlen-object-" + kOld + ".tmp"));
  // One dead write lies a level above the shard, so the scan has to look into intermediate folders
  // too.
  touch(workspace / "objects" / "01" / (".quorlen-object-" + kOld + ".tmp"));
  touch(workspace / ".quorlen" / "canvas.json");
  touch(workspace / ".quorlen" / (".canvas-" + kOld + ".tmp"));

  // Three: one in the shard, one in its parent and one beside canvas.json.
  EXPECT_EQ(reclaim_workspace_leftovers(workspace), 3u);
  EXPECT_TRUE(fs::exists(shard / "019a.qko"));
  EXPECT_TRUE(fs::exists(workspace / ".quorlen" / "canvas.json"));
  // Walks the whole workspace as a second check, independent of the returned count; each matching
  // name adds 1.
  std::size_t left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(workspace))
    left += entry.path().filename().string().ends_with(".tmp");
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace quorlen::workspace
