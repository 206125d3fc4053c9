/*
 * Checks how a workspace library folder is scanned, sorted, searched by identifier and reported
 * on. The ScanTest cases build a real library on disk below the scratch folder, run a scan or a
 * lookup over it, and compare the workspaces, the warnings and the files left behind. A scan may
 * change the disk, since it creates a missing library and moves legacy metadata, so the files are
 * read again after it. The sorting and warning text cases work on values in memory alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workspace/listing.hpp"
#include "workspace/scan.hpp"
#include "workspace/tests/workspace_fixture.hpp"

namespace quorlen::workspace {
namespace {

using testing::make_workspace;
using testing::test_id;

// The fourth value is the creation time: 9 comes first, 1 last, and the eight entries with 5 fall
// back to the name. Names compare as bytes after lower-casing, without locale rules, so "ärger",
// which begins with 0xC3, follows "zeta". "İx" becomes i, a combining dot (0xCC 0x87) and x, and
// since 0xCC is above the x of "ix", it comes second. "Same" and "same" are then equal, and the
// path decides: /l/a before /l/b.
TEST(SortTest, NewestFirstThenLowerCasedNameBytesThenPath) {
  std::vector<WorkspaceSummary> w = {
      {"beta", "/l/beta.qkw", test_id(1), 5, {}},
      {"\xC3\x84rger", "/l/\xC3\x84rger.qkw", test_id(2), 5, {}},  // Ärger
      {"Alpha", "/l/Alpha.qkw", test_id(3), 5, {}},
      {"Zeta", "/l/Zeta.qkw", test_id(4), 5, {}},
      {"old", "/l/old.qkw", test_id(5), 1, {}},
      {"new", "/l/new.qkw", test_id(6), 9, {}},
      {"Same", "/l/b/Same.qkw", test_id(7), 5, {}},
      {"same", "/l/a/same.qkw", test_id(8), 5, {}},
      {"\xC4\xB0x", "/l/\xC4\xB0x.qkw", test_id(9), 5, {}},  // İx lower-cases fully to i̇x
      {"ix", "/l/ix.qkw", test_id(10), 5, {}},
  };
  sort_workspaces(w);
  std::vector<std::string> order;
  for (const auto& s : w) order.push_back(s.path.string());
  EXPECT_EQ(order, (std::vector<std::string>{"/l/new.qkw", "/l/Alpha.qkw", "/l/beta.qkw", "/l/ix.qkw",
                                             "/l/\xC4\xB0x.qkw", "/l/a/same.qkw", "/l/b/Same.qkw", "/l/Zeta.qkw",
                                             "/l/\xC3\x84rger.qkw", "/l/old.qkw"}));
}

// The library is one level below the scratch folder and is not created here. That lets one test
// watch the scan create it, makes the others create it themselves, and leaves room beside it for
// folders that must lie outside the library.
class ScanTest : public testing::ScratchDir {
 protected:
  fs::path library() const { return root_ / "Quorlen"; }
};

TEST_F(ScanTest, MissingLibraryIsCreatedAndEmpty) {
  auto scan = scan_workspace_library(library());
  ASSERT_TRUE(scan.has_value());
  EXPECT_TRUE(scan->workspaces.empty());
  EXPECT_TRUE(scan->warnings.empty());
  EXPECT_TRUE(fs::is_directory(library()));
}

// Nine entries go in: two usable workspaces, five that each earn a warning, and two without the
// .qkw ending that are passed over in silence.
TEST_F(ScanTest, UsableWorkspacesAndOneWarningPerBadEntry) {
  fs::create_directories(library());
  make_workspace(library(), "Good.qkw", "Good", test_id(1), 10);
  // The ending is matched without regard to case, and the path keeps the spelling found on disk.
  make_workspace(library(), "Upper.QKW", "Upper", test_id(2), 20);
  make_workspace(library(), "Broken.qkw", "Broken", test_id(3), 30);
  // In CBOR 0x85 opens an array of five items, and only one follows, hence the "unexpected end of
  // input" below.
  write_file(library() / "Broken.qkw" / "manifest.qkm", "\x85\x01");
  const fs::path fifo = make_workspace(library(), "Fifo.qkw", "Fifo", test_id(4), 40);
  fs::remove(fifo / "manifest.qkm");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // scan that opened it that way would hang instead of giving a warning.
  ASSERT_EQ(::mkfifo((fifo / "manifest.qkm").c_str(), 0600), 0);
  const fs::path elsewhere = make_workspace(root_, "Elsewhere.qkw", "Linked", test_id(5), 50);
  // The target is a complete workspace, so the link itself is the only reason to refuse the entry.
  fs::create_directory_symlink(elsewhere, library() / "Linked.qkw");
  write_file(library() / "File.qkw", "");
  // A folder with this kind of name is neither listed nor warned about.
  fs::create_directories(library() / ".quorlen-creating-0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  write_file(library() / "readme.txt", "");
  fs::create_directories(library() / "NoManifest.qkw");

  auto scan = scan_workspace_library(library());
  ASSERT_TRUE(scan.has_value());
  // Results arrive sorted, newest first: Upper was created at 20, Good at 10.
  ASSERT_EQ(scan->workspaces.size(), 2u);
  EXPECT_EQ(scan->workspaces[0].name, "Upper");
  EXPECT_EQ(scan->workspaces[0].path, library() / "Upper.QKW");
  EXPECT_EQ(scan->workspaces[1].name, "Good");
  EXPECT_EQ(scan->workspaces[1].created, 10u);

  // Keyed by file name, because the order in which a directory is iterated is unspecified and must
  // not affect the comparison.
  std::map<std::string, std::string> warnings;
  for (const auto& w : scan->warnings) warnings[w.path.filename().string()] = w.message;
  const auto manifest = [&](const char* folder) { return (library() / folder / "manifest.qkm").string(); };
  EXPECT_EQ(warnings, (std::map<std::string, std::string>{
                          {"Broken.qkw", "Invalid workspace manifest at " + manifest("Broken.qkw") +
                                             ": Could not decode CBOR: unexpected end of input"},
                          {"Fifo.qkw", "Invalid workspace manifest at " + manifest("Fifo.qkw") +
                                           ": The manifest is not a regular file."},
                          {"Linked.qkw", "A .qkw entry is not a workspace directory."},
                          {"File.qkw", "A .qkw entry is not a workspace directory."},
                          {"NoManifest.qkw", "Could not open the workspace manifest without following links at " +
                                                 manifest("NoManifest.qkw") + ": No such file or directory (os error 2)"},
                      }));
  const auto texts = collect_library_warnings(scan->warnings);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "File.qkw: A .qkw entry is not a workspace directory."), texts.end());
}

// Four workspaces cover the states the legacy folder can be in. Each canvas has its own text, so
// the checks after the scan can tell which file ended up where.
TEST_F(ScanTest, LegacyMetadataMigration) {
  fs::create_directories(library());
  // Only the legacy folder: it takes the current name.
  const fs::path a = make_workspace(library(), "A.qkw", "A", test_id(1), 1);
  // fs::remove deletes a directory only when it is empty and throws otherwise, so this relies on
  // the fixture leaving .quorlen without content.
  fs::remove(a / ".quorlen");
  fs::create_directories(a / ".tessavine");
  write_file(a / ".tessavine" / "canvas.json", "legacy-a");
  // Both, only the legacy one has a canvas: it moves and the emptied folder goes.
  const fs::path b = make_workspace(library(), "B.qkw", "B", test_id(2), 2);
  fs::create_directories(b / ".tessavine");
  write_file(b / ".tessavine" / "canvas.json", "legacy-b");
  // Both with a canvas: nothing moves, no warning.
  const fs::path c = make_workspace(library(), "C.qkw", "C", test_id(3), 3);
  fs::create_directories(c / ".tessavine");
  write_file(c / ".tessavine" / "canvas.json", "legacy-c");
  write_file(c / ".quorlen" / "canvas.json", "current-c");
  // A legacy folder that is a link is refused with a warning; its target is untouched.
  const fs::path d = make_workspace(library(), "D.qkw", "D", test_id(4), 4);
  fs::create_directories(root_ / "outside");
  write_file(root_ / "outside" / "canvas.json", "outside");
  // If the link were followed, the outside canvas would be moved into the workspace; the checks
  // below look at both ends.
  fs::create_directory_symlink(root_ / "outside", d / ".tessavine");

  auto scan = scan_workspace_library(library());
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(read_file(a / ".quorlen" / "canvas.json"), "legacy-a");
  EXPECT_FALSE(fs::exists(a / ".tessavine"));
  EXPECT_EQ(read_file(b / ".quorlen" / "canvas.json"), "legacy-b");
  EXPECT_FALSE(fs::exists(b / ".tessavine"));
  // The current canvas wins and the legacy one stays in place, so neither content is lost.
  EXPECT_EQ(read_file(c / ".quorlen" / "canvas.json"), "current-c");
  EXPECT_EQ(read_file(c / ".tessavine" / "canvas.json"), "legacy-c");
  EXPECT_EQ(read_file(root_ / "outside" / "canvas.json"), "outside");
  EXPECT_FALSE(fs::exists(d / ".quorlen" / "canvas.json"));

  // D is left out of the list because its migration was refused. The warning carries the path of
  // the workspace, while its message names the legacy folder.
  ASSERT_EQ(scan->workspaces.size(), 3u);
  ASSERT_EQ(scan->warnings.size(), 1u);
  EXPECT_EQ(scan->warnings[0].path, d);
  EXPECT_EQ(scan->warnings[0].message,
            "Could not migrate the workspace metadata directory to Quorlen at " + (d / ".tessavine").string() +
                ": the metadata folder is a symbolic link, which is not followed");
}

TEST_F(ScanTest, ResolveFindsOneWorkspaceOrSaysWhy) {
  fs::create_directories(library());
  make_workspace(library(), "One.qkw", "One", test_id(1), 1);
  make_workspace(library(), "Twin.qkw", "Twin", test_id(2), 2);
  // Shares its identifier with Twin.qkw, so a lookup has to report the clash and not pick one of
  // them.
  make_workspace(library(), "Twin2.qkw", "Twin2", test_id(2), 3);
  make_workspace(library(), "Bad.qkw", "Bad", test_id(3), 4);
  // With the manifest overwritten, identifier 3 can no longer be read from it, so the lookup
  // reports it as not found and does not mention the broken manifest.
  write_file(library() / "Bad.qkw" / "manifest.qkm", "x");

  auto one = resolve_workspace(library(), test_id(1));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->name, "One");
  EXPECT_EQ(resolve_workspace(library(), test_id(2)).error().display(),
            "More than one workspace uses identifier 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a02; resolve the duplicate "
            "manifests before opening it.");
  EXPECT_EQ(resolve_workspace(library(), test_id(3)).error().display(),
            "Workspace 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a03 was not found in the library.");
}

// The label is the last component of the path. "/" has none, ".." is not a plain name, and the
// byte 0xff is not valid UTF-8, so these three fall back to "Unknown workspace". The texts keep
// the order of the warnings.
TEST(WarningTextTest, LastPlainComponentOrUnknownWorkspace) {
  const auto texts = collect_library_warnings({
      {"/docs/Quorlen/Bad.qkw", "m1"},
      {"/docs/Quorlen", "Could not read a library entry: x"},
      {"/", "m2"},
      {"/docs/..", "m3"},
      {std::string("/docs/B\xff.qkw"), "m4"},
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"Bad.qkw: m1", "Quorlen: Could not read a library entry: x",
                                             "Unknown workspace: m2", "Unknown workspace: m3",
                                             "Unknown workspace: m4"}));
}

}  // namespace
}  // namespace quorlen::workspace
