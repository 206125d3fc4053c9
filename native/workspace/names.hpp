#pragma once
// The rules for workspace names and the names of workspace folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

inline constexpr std::string_view kWorkspaceExtension = "qkw";

// The name rules; gives the canonical name (any trailing ".qkw" removed) or
// InvalidWorkspaceInput with the rule's sentence.
WorkspaceResult<std::string> validate_workspace_name(std::string_view text);

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, ASCII letters in either case.
bool is_reserved_device_name(std::string_view text);

// The part of a file name before its last period (a leading period does not count as one),
// and the part after it; nothing for an empty name, "." or "..".
std::optional<std::string> file_stem(const std::filesystem::path& path);
std::optional<std::string> file_extension(const std::filesystem::path& path);

// True when the last component's extension is "qkw" in any ASCII letter case.
bool has_workspace_extension(const std::filesystem::path& path);

// A path whose last component has the workspace extension is kept; otherwise ".qkw" is
// appended to its whole name.
WorkspaceResult<std::filesystem::path> workspace_destination_path(const std::filesystem::path& path);

// The last component without its extension.
WorkspaceResult<std::string> workspace_name_from_path(const std::filesystem::path& path);

}  // namespace quorlen::workspace
