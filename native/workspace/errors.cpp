/*
 * Builds the errors of workspace disk work and turns them into sentences. A failed system call
 * becomes an IoError holding a testable kind and ready-made text; a WorkspaceError can wrap it
 * together with an action and a path. Each factory fills just the fields its kind needs and leaves
 * the others at their defaults, and display() reads the same fields back by kind, so the two must
 * change together.
 */
#include "workspace/errors.hpp"

#include <unicode/unistr.h>

#include <cstring>

namespace quorlen::workspace {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  // The concatenation copies the message into an owned string before the local buffer goes out of
  // scope.
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// Two codes get a kind of their own, because callers branch on them; the rest, EINVAL included,
// become Other and can be told apart by code alone. On Linux, ENOENT gives NotFound, code 2 and
// text ending in "(os error 2)".
IoError IoError::from_errno(int code) {
  IoKind kind = IoKind::Other;
  if (code == EEXIST) kind = IoKind::AlreadyExists;
  else if (code == ENOENT) kind = IoKind::NotFound;
  return IoError{kind, code, os_error_text(code)};
}

IoError IoError::raised(IoKind kind, std::string text) { return IoError{kind, 0, std::move(text)}; }

std::string display_path(const fs::path& path) {
  const std::string& native = path.native();
  // Decoding to UTF-16 and back is what swaps malformed bytes for U+FFFD. The result is for
  // reading only: two different paths can give the same text, so it must not be used to open a
  // file.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(native.data(), static_cast<int32_t>(native.size())));
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Defines one factory per kind that carries nothing but a message. display() returns that message
// unchanged for the first five and puts a prefix before it for EncodeFailed.
#define QUORLEN_MESSAGE_VARIANT(fn, kind)                  \
  WorkspaceError WorkspaceError::fn(std::string message) { \
    WorkspaceError e(Kind::kind);                          \
    e.message_ = std::move(message);                       \
    return e;                                              \
  }
QUORLEN_MESSAGE_VARIANT(invalid_workspace_input, InvalidWorkspaceInput)
QUORLEN_MESSAGE_VARIANT(invalid_object_title, InvalidObjectTitle)
QUORLEN_MESSAGE_VARIANT(invalid_object_document, InvalidObjectDocument)
QUORLEN_MESSAGE_VARIANT(invalid_canvas_document, InvalidCanvasDocument)
QUORLEN_MESSAGE_VARIANT(invalid_canvas_media, InvalidCanvasMedia)
QUORLEN_MESSAGE_VARIANT(encode_failed, EncodeFailed)
#undef QUORLEN_MESSAGE_VARIANT

WorkspaceError WorkspaceError::invalid_manifest(fs::path path, std::string message) {
  WorkspaceError e(Kind::InvalidManifest);
  e.path_ = std::move(path);
  e.message_ = std::move(message);
  return e;
}

WorkspaceError WorkspaceError::invalid_object(fs::path path, std::string message) {
  WorkspaceError e(Kind::InvalidObject);
  e.path_ = std::move(path);
  e.message_ = std::move(message);
  return e;
}

WorkspaceError WorkspaceError::workspace_exists(fs::path path) {
  WorkspaceError e(Kind::WorkspaceExists);
  e.path_ = std::move(path);
  return e;
}

// These kinds store the identifier alone; display() formats it when the sentence is needed.
#define QUORLEN_ID_VARIANT(fn, kind)                    \
  WorkspaceError WorkspaceError::fn(const Uuid& id) {   \
    WorkspaceError e(Kind::kind);                       \
    e.id_ = id;                                         \
    return e;                                           \
  }
QUORLEN_ID_VARIANT(duplicate_workspace_identifier, DuplicateWorkspaceIdentifier)
QUORLEN_ID_VARIANT(object_exists, ObjectExists)
QUORLEN_ID_VARIANT(object_not_found, ObjectNotFound)
QUORLEN_ID_VARIANT(workspace_not_found, WorkspaceNotFound)
#undef QUORLEN_ID_VARIANT

WorkspaceError WorkspaceError::clock_before_epoch() { return WorkspaceError(Kind::ClockBeforeEpoch); }

WorkspaceError WorkspaceError::io(std::string_view action, fs::path path, IoError source) {
  WorkspaceError e(Kind::Io);
  // Stored as a view, not a copy, so the phrase must outlive the error, as a string literal does.
  e.action_ = action;
  e.path_ = std::move(path);
  e.source_ = std::move(source);
  return e;
}

std::string WorkspaceError::display() const {
  // There is no default label, which lets compiler switch warnings point out a new kind that has
  // no sentence yet.
  switch (kind_) {
    case Kind::InvalidWorkspaceInput:
    case Kind::InvalidObjectTitle:
    case Kind::InvalidObjectDocument:
    case Kind::InvalidCanvasDocument:
    case Kind::InvalidCanvasMedia:
      return message_;
    case Kind::InvalidManifest:
      return "Invalid workspace manifest at " + display_path(path_) + ": " + message_;
    case Kind::InvalidObject:
      return "Invalid knowledge object at " + display_path(path_) + ": " + message_;
    case Kind::WorkspaceExists:
      return "A workspace already exists at " + display_path(path_) + ".";
    case Kind::DuplicateWorkspaceIdentifier:
      return "More than one workspace uses identifier " + format_uuid(id_) +
             "; resolve the duplicate manifests before opening it.";
    case Kind::ObjectExists:
      return "A knowledge object with identifier " + format_uuid(id_) + " already exists.";
    case Kind::ObjectNotFound:
      return "Object " + format_uuid(id_) + " could not be found.";
    case Kind::WorkspaceNotFound:
      return "Workspace " + format_uuid(id_) + " was not found in the library.";
    case Kind::ClockBeforeEpoch:
      return "The system clock is before the Unix epoch.";
    case Kind::EncodeFailed:
      return "Could not encode workspace data: " + message_;
    case Kind::Io:
      // The action has to read on from "Could not", and the source text ends the sentence without
      // an added full stop.
      return "Could not " + std::string(action_) + " at " + display_path(path_) + ": " +
             source_.text;
  }
  return message_;
}

WorkspaceError workspace_io_error(std::string_view action, const fs::path& path, IoError source) {
  return WorkspaceError::io(action, path, std::move(source));
}

WorkspaceError invalid_manifest_error(const fs::path& path, std::string message) {
  return WorkspaceError::invalid_manifest(path, std::move(message));
}

// Flattens the inner error to its sentence, so its kind, path and identifier are lost. An
// invalid_workspace_input with message "X" then displays as "Invalid workspace manifest at <path>:
// X".
WorkspaceError manifest_error_from_workspace_error(const fs::path& path, const WorkspaceError& error) {
  return WorkspaceError::invalid_manifest(path, error.display());
}

}  // namespace quorlen::workspace
