#pragma once
// The local chat folder of one conversation: where it lies, which files must be written,
// which stale chat files leave it, and showing it in the desktop's file browser.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"
#include "records/pelta.hpp"

namespace quorlen::pelta {

struct ChatFileStatus {
  std::string fileName;
  std::string key;
  bool needsWrite{};
};

// Documents/Quorlen/Pelta/<owner>/<peer>__<conversation>, or the sentence "The Documents
// directory is unavailable: " + the reason.
Result<std::filesystem::path> local_chat_folder(
    const std::optional<std::filesystem::path>& documents, std::string_view owner_id,
    std::string_view conversation_id, std::string_view peer_username);

// Creates the folder, gives one status per entry in order, then removes every regular
// file with the chat marker whose name is not one of the entries' names.
Result<std::vector<ChatFileStatus>> prepare_local_chat_folder(
    const std::filesystem::path& folder, const std::vector<records::PeltaArchiveEntry>& entries);

// Starts the desktop's file browser on a folder without waiting for it; gives the system's
// error text when it cannot be started.
using FolderOpener = std::function<Result<void>(const std::filesystem::path&)>;
Result<void> open_in_default_file_browser(const std::filesystem::path& folder);
// Tests put an opener of their own here so that nothing is launched.
void set_folder_opener(FolderOpener opener);

// Creates the folder and shows it.
Result<void> open_chat_folder_in_file_browser(const std::filesystem::path& folder);

}  // namespace quorlen::pelta
