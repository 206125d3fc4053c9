/*
 * Pins the exact sentence that workspace errors show to the user, so a change of wording fails
 * here. Errors are built through the factories of WorkspaceError, or through helpers that wrap an
 * I/O failure or another workspace error, and then compared by their display text. The remaining
 * tests cover how a system error code becomes an IoError kind and text, and how a path that is not
 * valid UTF-8 is shown.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "workspace/errors.hpp"

namespace quorlen::workspace {
namespace {

// Parsed from the braced, upper-case form, while the sentences below expect lower-case hyphens
// without braces, so display must format the value and not echo the input.
const Uuid kId = *parse_uuid("{0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B}");

TEST(WorkspaceErrorTest, EveryVariantDisplaysItsSentence) {
  struct Case {
    WorkspaceError error;
    std::string text;
  };
  // Some variants display the given sentence unchanged; others put a path or identifier around it.
  // The last row rewraps an input error as a manifest error: the inner sentence is kept and the
  // path is put before it.
  const Case cases[] = {
      {WorkspaceError::invalid_workspace_input("Enter a workspace name."), "Enter a workspace name."},
      {WorkspaceError::invalid_object_title("Enter an object title."), "Enter an object title."},
      {WorkspaceError::invalid_object_document("The object document must be valid JSON."),
       "The object document must be valid JSON."},
      {WorkspaceError::invalid_canvas_document("Bad canvas."), "Bad canvas."},
      {WorkspaceError::invalid_canvas_media("Bad media."), "Bad media."},
      {WorkspaceError::invalid_manifest("/l/N.qkw/manifest.qkm", "The manifest contains trailing data."),
       "Invalid workspace manifest at /l/N.qkw/manifest.qkm: The manifest contains trailing data."},
      {WorkspaceError::invalid_object("/w/objects/ab/cd/x.qko", "The object file is truncated."),
       "Invalid knowledge object at /w/objects/ab/cd/x.qko: The object file is truncated."},
      {WorkspaceError::workspace_exists("/l/Notes.qkw"), "A workspace already exists at /l/Notes.qkw."},
      {WorkspaceError::duplicate_workspace_identifier(kId),
       "More than one workspace uses identifier 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b; resolve the "
       "duplicate manifests before opening it."},
      {WorkspaceError::object_exists(kId),
       "A knowledge object with identifier 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b already exists."},
      {WorkspaceError::object_not_found(kId), "Object 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b could not be found."},
      {WorkspaceError::workspace_not_found(kId),
       "Workspace 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b was not found in the library."},
      {WorkspaceError::clock_before_epoch(), "The system clock is before the Unix epoch."},
      {WorkspaceError::encode_failed("too deep"), "Could not encode workspace data: too deep"},
      {workspace_io_error("create the workspace manifest", "/l/.quorlen-creating-x/manifest.qkm",
                          IoError::from_errno(EACCES)),
       "Could not create the workspace manifest at /l/.quorlen-creating-x/manifest.qkm: Permission denied "
       "(os error 13)"},
      {workspace_io_error("commit the workspace directory without replacing existing data", "/l/N.qkw",
                          IoError::raised(IoKind::AlreadyExists, "destination is being committed")),
       "Could not commit the workspace directory without replacing existing data at /l/N.qkw: destination is "
       "being committed"},
      {manifest_error_from_workspace_error(
           "/l/N.qkw/manifest.qkm",
           WorkspaceError::invalid_workspace_input("Workspace names must be 200 bytes or fewer.")),
       "Invalid workspace manifest at /l/N.qkw/manifest.qkm: Workspace names must be 200 bytes or fewer."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// EEXIST and ENOENT get kinds of their own, while EACCES falls into Other and can then be told
// apart only by its text.
TEST(WorkspaceErrorTest, IoKindsFollowTheSystemCode) {
  EXPECT_EQ(IoError::from_errno(EEXIST).kind, IoKind::AlreadyExists);
  EXPECT_EQ(IoError::from_errno(ENOENT).kind, IoKind::NotFound);
  EXPECT_EQ(IoError::from_errno(EACCES).kind, IoKind::Other);
  // The text joins the system's message and the numeric code, so this expectation depends on the
  // platform's wording and on ENOENT being 2.
  EXPECT_EQ(IoError::from_errno(ENOENT).text, "No such file or directory (os error 2)");
}

// Paths here are raw bytes, and 0xFF can never occur in UTF-8. That one byte becomes U+FFFD,
// encoded as EF BF BD, while the rest of the path stays readable.
TEST(WorkspaceErrorTest, PathsThatAreNotUnicodeShowReplacementCharacters) {
  const auto error = WorkspaceError::workspace_exists(fs::path(std::string("/l/N\xff.qkw")));
  EXPECT_EQ(error.display(), "A workspace already exists at /l/N\xEF\xBF\xBD.qkw.");
}

}  // namespace
}  // namespace quorlen::workspace
