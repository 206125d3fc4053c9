/*
 * Loads and saves a workspace's canvas document, the file .quorlen/canvas.json, as one JSON text.
 * The two commands read their arguments, require a signed-in user, parse the workspace identifier
 * and hand a job to run_workspace_job; the job finds the workspace folder and calls the matching
 * function on it. Loading and the save command both apply check_canvas_document, so the same
 * limits hold in both directions. A save goes to a temporary file first, which then replaces the
 * old document by a rename.
 */
#include "workspace/canvas_document.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/args.hpp"
#include "text/unicode.hpp"
#include "workspace/object_json_shape.hpp"
#include "workspace/object_workspace_lookup.hpp"
#include "workspace/safe_file.hpp"
#include "workspace/workspace_frame.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCanvasJsonDepth = 127;

// The path is ignored: this sentence is the same for a file that is too large and one that is not
// regular.
WorkspaceError not_bounded(const fs::path&) {
  return WorkspaceError::invalid_canvas_document("The workspace canvas document is not a bounded regular file.");
}

asio::awaitable<app::CommandResult> load_canvas_document_command(const app::CommandContext& context,
                                                                 const app::Payload& payload) {
  const app::Args args(context, payload);
  // The order decides which error is seen: a missing argument is reported before a missing
  // sign-in, and that before a malformed identifier.
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto text_job = [workspace_id](const fs::path& library) -> WorkspaceResult<std::optional<std::string>> {
                             auto folder = resolve_workspace_folder(library, workspace_id);
                             if (!folder) return std::unexpected(std::move(folder).error());
                             return load_canvas_document_in_workspace(*folder);
                           };
  auto text_pending = run_workspace_job(context, "The canvas loading task failed: ", std::move(text_job));
  QUORLEN_CO_TRY(text, co_await std::move(text_pending));
  // A workspace without a saved canvas answers null, which the caller can tell from a failure.
  if (!text) co_return nullptr;
  // The document goes back as one JSON string, not as a parsed object.
  co_return nlohmann::json(std::move(*text));
}

asio::awaitable<app::CommandResult> save_canvas_document_command(const app::CommandContext& context,
                                                                 const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(document, args.get<std::string>("documentJson"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto saved_job = [workspace_id, document = std::move(document)](const fs::path& library) -> WorkspaceResult<void> {
                              // Checked before the folder is looked up, so a bad document is
                              // refused without touching the library. The save function below does
                              // not repeat this check.
                              if (auto checked = check_canvas_document(document); !checked) return checked;
                              auto folder = resolve_workspace_folder(library, workspace_id);
                              if (!folder) return std::unexpected(std::move(folder).error());
                              return save_canvas_document_in_workspace(*folder, document);
                            };
  auto saved_pending = run_workspace_job(context, "The canvas saving task failed: ", std::move(saved_job));
  QUORLEN_CO_TRY(saved, co_await std::move(saved_pending));
  co_return nullptr;
}

}  // namespace

// The size is compared first and in bytes, so the parser never sees an oversized text. A text of
// exactly kCanvasDocumentLimit bytes passes.
WorkspaceResult<void> check_canvas_document(std::string_view text) {
  if (text.size() > kCanvasDocumentLimit)
    return std::unexpected(
        WorkspaceError::invalid_canvas_document("Workspace canvas documents must be 4194304 bytes or fewer."));
  switch (check_versioned_elements_json(text, kCanvasJsonDepth)) {
    case JsonShape::invalid_json:
      return std::unexpected(
          WorkspaceError::invalid_canvas_document("The workspace canvas document must be valid JSON."));
    case JsonShape::unsupported_schema:
      return std::unexpected(
          WorkspaceError::invalid_canvas_document("The workspace canvas document schema is unsupported."));
    case JsonShape::versioned_elements:
      break;
  }
  return {};
}

// Has three outcomes: an empty optional when there is no document, an error, or a text that passed
// the UTF-8, size and JSON checks.
WorkspaceResult<std::optional<std::string>> load_canvas_document_in_workspace(const fs::path& workspace) {
  const fs::path path = workspace / ".quorlen" / "canvas.json";
  // Links are not followed, like everywhere else in the library: a linked document is not
  // a bounded regular file.
  auto opened = open_regular_no_follow(path);
  if (!opened) {
    switch (opened.error().stage) {
      case OpenStage::Open:
        // Only a missing file counts as "no document yet"; other failures to open are errors, so
        // an unreadable canvas is not mistaken for an empty one.
        if (opened.error().error.kind == IoKind::NotFound) return std::optional<std::string>();
        return std::unexpected(workspace_io_error("open the workspace canvas document", path, opened.error().error));
      case OpenStage::Inspect:
        return std::unexpected(workspace_io_error("inspect the workspace canvas document", path, opened.error().error));
      case OpenStage::NotRegular:
        return std::unexpected(not_bounded(path));
    }
  }
  if (opened->size > kCanvasDocumentLimit) return std::unexpected(not_bounded(path));
  // Asks for one byte more than allowed. If the file grew after the size was read, the text comes
  // out too long and is refused instead of being cut to a prefix.
  auto bytes = read_at_most(opened->fd.get(), kCanvasDocumentLimit + 1);
  if (!bytes) return std::unexpected(workspace_io_error("read the workspace canvas document", path, bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  if (!text::is_valid_utf8(text))
    return std::unexpected(WorkspaceError::invalid_canvas_document("The workspace canvas document must be UTF-8 JSON."));
  if (auto checked = check_canvas_document(text); !checked) return std::unexpected(std::move(checked).error());
  return std::optional<std::string>(std::move(text));
}

// The text must have passed check_canvas_document already, and the .quorlen folder must exist, as
// it is not created here.
WorkspaceResult<void> save_canvas_document_in_workspace(const fs::path& workspace, std::string_view text) {
  const fs::path folder = workspace / ".quorlen";
  struct stat info {};
  // lstat looks at the entry itself, so a link in place of the folder fails the directory test
  // below.
  if (::lstat(folder.c_str(), &info) != 0)
    return std::unexpected(
        workspace_io_error("inspect the workspace metadata directory", folder, IoError::from_errno(errno)));
  if (!S_ISDIR(info.st_mode))
    return std::unexpected(WorkspaceError::invalid_canvas_document("The workspace metadata directory is invalid."));

  // The temporary file lies beside its destination, because a rename replaces a file in one step
  // only within a file system. The new UUID gives each save its own name, and O_EXCL refuses a
  // name that already exists.
  const fs::path temporary = folder / (".canvas-" + format_uuid(new_uuid_v7()) + ".tmp");
  const fs::path destination = folder / "canvas.json";
  auto opened = open_regular_for_writing_no_follow(temporary, O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(workspace_io_error("create the temporary canvas document", temporary, opened.error().error));
  // Locked until renamed or removed, so a scan meanwhile leaves it alone.
  (void)::flock(opened->fd.get(), LOCK_EX | LOCK_NB);
  auto written = write_all(opened->fd.get(),
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Flushed before the rename: otherwise a crash could leave canvas.json pointing at contents that
  // never reached the disk.
  if (written && ::fsync(opened->fd.get()) != 0) written = std::unexpected(IoError::from_errno(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(workspace_io_error("write the temporary canvas document", temporary, written.error()));
  }
  // Until this succeeds the old document is untouched, so a failed save loses nothing but the
  // temporary file.
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    // Kept at once, because unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(workspace_io_error("commit the workspace canvas document", destination, IoError::from_errno(error)));
  }
  return {};
}

void register_canvas_document_commands(app::CommandTable& table) {
  table.add("load_canvas_document", &load_canvas_document_command);
  table.add("save_canvas_document", &save_canvas_document_command);
}

}  // namespace quorlen::workspace
