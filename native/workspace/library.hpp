#pragma once
// The workspace library folder: "Quorlen" in the user's Documents folder, into which the
// earlier "Tessavine" library is moved the first time a command finds it.
#include <filesystem>

#include "app/app_handle.hpp"
#include "app/result.hpp"

namespace quorlen::workspace {

inline constexpr const char* kLibraryFolderName = "Quorlen";
inline constexpr const char* kEarlierLibraryFolderName = "Tessavine";

// The library folder's path, whether or not it exists, or one sentence. Moves the earlier
// library's entries into it on the way; creates nothing.
Result<std::filesystem::path> workspace_library_root(const app::AppHandle& app);

// The same for a known Documents folder (none: the "unavailable" sentence).
Result<std::filesystem::path> workspace_library_root_in(const std::optional<std::filesystem::path>& documents);

}  // namespace quorlen::workspace
