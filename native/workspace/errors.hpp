#pragma once
// The one error type of all disk work of the workspace library. Its display text is the
// sentence a workspace command hands to the page.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "workspace/uuid.hpp"

namespace quorlen::workspace {

namespace fs = std::filesystem;

// An I/O failure: a kind the callers test, and its text. Operating-system failures read
// "<system message> (os error <code>)"; failures raised by the library read their fixed text.
enum class IoKind : std::uint8_t { AlreadyExists, NotFound, InvalidInput, Other };

struct IoError {
  IoKind kind = IoKind::Other;
  int code = 0;  // errno, 0 when the library raised it
  std::string text;

  static IoError from_errno(int code);
  static IoError raised(IoKind kind, std::string text);
};

// "<strerror> (os error <code>)".
std::string os_error_text(int code);

// A path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const fs::path& path);

class WorkspaceError {
 public:
  enum class Kind : std::uint8_t {
    InvalidWorkspaceInput,
    InvalidObjectTitle,
    InvalidObjectDocument,
    InvalidCanvasDocument,
    InvalidCanvasMedia,
    InvalidManifest,
    InvalidObject,
    WorkspaceExists,
    DuplicateWorkspaceIdentifier,
    ObjectExists,
    ObjectNotFound,
    WorkspaceNotFound,
    ClockBeforeEpoch,
    EncodeFailed,
    Io,
  };

  static WorkspaceError invalid_workspace_input(std::string message);
  static WorkspaceError invalid_object_title(std::string message);
  static WorkspaceError invalid_object_document(std::string message);
  static WorkspaceError invalid_canvas_document(std::string message);
  static WorkspaceError invalid_canvas_media(std::string message);
  static WorkspaceError invalid_manifest(fs::path path, std::string message);
  static WorkspaceError invalid_object(fs::path path, std::string message);
  static WorkspaceError workspace_exists(fs::path path);
  static WorkspaceError duplicate_workspace_identifier(const Uuid& id);
  static WorkspaceError object_exists(const Uuid& id);
  static WorkspaceError object_not_found(const Uuid& id);
  static WorkspaceError workspace_not_found(const Uuid& id);
  static WorkspaceError clock_before_epoch();
  static WorkspaceError encode_failed(std::string message);
  // `action` is a fixed lower-case phrase naming the step that failed.
  static WorkspaceError io(std::string_view action, fs::path path, IoError source);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const fs::path& path() const { return path_; }
  const Uuid& id() const { return id_; }
  std::string_view action() const { return action_; }
  const IoError& source() const { return source_; }

  // The sentence for the page; never fails.
  std::string display() const;

 private:
  explicit WorkspaceError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string message_;
  fs::path path_;
  Uuid id_{};
  std::string_view action_;
  IoError source_;
};

template <class T>
using WorkspaceResult = std::expected<T, WorkspaceError>;

WorkspaceError workspace_io_error(std::string_view action, const fs::path& path, IoError source);
WorkspaceError invalid_manifest_error(const fs::path& path, std::string message);
// The manifest error whose message is another error's display text (a name rule that fails
// inside a manifest).
WorkspaceError manifest_error_from_workspace_error(const fs::path& path, const WorkspaceError& error);

}  // namespace quorlen::workspace
