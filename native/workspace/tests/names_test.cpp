/*
 * Pins the rules that turn typed text or a path into a workspace name, down to the exact sentence
 * shown for a refusal. A table drives the validator, and the later tests check the path functions,
 * which apply related but not identical rules. The paths are only examined as text here, so
 * nothing is created on disk.
 */
#include <gtest/gtest.h>

#include "workspace/names.hpp"

namespace quorlen::workspace {
namespace {

TEST(WorkspaceNameTest, RulesInOrder) {
  const std::string kWhitespace = "Workspace names cannot start or end with whitespace.";
  const std::string kPath = "Choose a workspace name without path components.";
  const std::string kEnter = "Enter a workspace name.";
  const std::string kPeriod = "Workspace names cannot end with a period.";
  const std::string kLength = "Workspace names must be 200 bytes or fewer.";
  const std::string kReserved = "Workspace names cannot contain path separators or reserved filename characters.";
  const std::string kPortable = "Choose a workspace name that is portable across operating systems.";
  // 67 characters of three bytes each make 201 bytes, one over the limit, so this input fails only
  // if length is counted in bytes and not in characters.
  std::string three_byte_67;
  for (int i = 0; i < 67; ++i) three_byte_67 += "\xE2\x82\xAC";  // €
  struct Case {
    std::string input;
    std::string canonical;  // when accepted
    std::string error;      // when refused
  } cases[] = {
      {"Notes", "Notes", ""},
      {"Notes.qkw", "Notes", ""},
      {"Notes.qkw.QKW", "Notes", ""},
      {"My.notes", "My.notes", ""},
      {" Notes", "", kWhitespace},
      {"Notes\xE3\x80\x80", "", kWhitespace},  // ideographic space
      {"   ", "", kWhitespace},
      {"Notes .qkw", "Notes ", ""},  // the trimming rule is not repeated after the extension goes
      {"", "", kEnter},
      {".qkw", "", kEnter},
      {"..qkw", "", kPath},
      {"...qkw", "", kPath},
      {"Notes.", "", kPeriod},
      {std::string(200, 'a'), std::string(200, 'a'), ""},
      {std::string(201, 'a'), "", kLength},
      {three_byte_67, "", kLength},
      {"a:b", "", kReserved},
      {"a/b", "", kReserved},
      {"a\\b", "", kReserved},
      {"tab\there", "", kReserved},
      {"del\x7f", "", kReserved},
      {"c1\xC2\x85x", "", kReserved},  // U+0085 is white space only at the ends
      {"con", "", kPortable},
      {"Con.txt", "", kPortable},
      {"COM1", "", kPortable},
      {"lpt9.notes", "", kPortable},
      {"COM0", "COM0", ""},
      {"CONSOLE", "CONSOLE", ""},
      {"COM10", "COM10", ""},
      {"COM\xC2\xB9", "COM\xC2\xB9", ""},  // superscript one
  };
  // An empty error marks an accepted case. Inputs that break several rules show which one wins:
  // three spaces report whitespace and not a missing name, and "..qkw" loses its extension, leaves
  // "." and reports a path component and not a final period.
  for (const auto& c : cases) {
    auto result = validate_workspace_name(c.input);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a result that holds a value.
      ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error().display();
      EXPECT_EQ(*result, c.canonical) << c.input;
    } else {
      ASSERT_FALSE(result.has_value()) << c.input;
      EXPECT_EQ(result.error().display(), c.error) << c.input;
      EXPECT_EQ(result.error().kind(), WorkspaceError::Kind::InvalidWorkspaceInput);
    }
  }
}

TEST(WorkspaceNameTest, DestinationAndNameFromPath) {
  EXPECT_EQ(*workspace_destination_path("/l/Notes.qkw"), fs::path("/l/Notes.qkw"));
  EXPECT_EQ(*workspace_destination_path("/l/Notes.QKW"), fs::path("/l/Notes.QKW"));
  // An unknown extension is kept and the workspace one is appended, while an existing one keeps
  // its letter case.
  EXPECT_EQ(*workspace_destination_path("/l/My.notes"), fs::path("/l/My.notes.qkw"));
  // None of these ends in a usable name: the root and the trailing slash have an empty last
  // component, the others hold ".." or a blank.
  for (const fs::path& bad : {fs::path("/"), fs::path("/l/.."), fs::path("/l/ "), fs::path("/l/")}) {
    auto r = workspace_destination_path(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().display(), "Choose a name for the new workspace.");
  }
  EXPECT_EQ(*workspace_name_from_path("/l/Notes.qkw"), "Notes");
  EXPECT_EQ(*workspace_name_from_path("/l/a.b.qkw"), "a.b");
  EXPECT_EQ(*workspace_name_from_path("/l/.hidden"), ".hidden");
  // The validator accepts this same text as "Notes " in the table above; taken from a path, the
  // name left after removing the extension is refused.
  EXPECT_EQ(workspace_name_from_path("/l/Notes .qkw").error().display(),
            "Workspace names cannot start or end with whitespace.");
  EXPECT_EQ(workspace_name_from_path("/l/..").error().display(), "Choose a name for the new workspace.");
}

TEST(WorkspaceNameTest, ExtensionIgnoresALeadingPeriodAndLetterCase) {
  EXPECT_TRUE(has_workspace_extension("/l/N.qkw"));
  EXPECT_TRUE(has_workspace_extension("/l/N.QkW"));
  EXPECT_FALSE(has_workspace_extension("/l/.qkw"));
  EXPECT_FALSE(has_workspace_extension("/l/.quorlen-creating-0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"));
  EXPECT_FALSE(has_workspace_extension("/l/N.qkwx"));
  EXPECT_FALSE(has_workspace_extension("/l/N.qkw.lock"));
}

}  // namespace
}  // namespace quorlen::workspace
