/*
 * Works out where a conversation's files live, brings that folder in line with a list of archive
 * entries, and shows it on the desktop. Preparing never writes file contents: it reports which
 * files are needed and then deletes the marked ones that no entry names. Both steps use names
 * built by chat_file_name, so what is reported and what is kept cannot drift apart. The opener is
 * process-wide state behind a mutex, read when a folder is shown.
 */
#include "pelta/chat_folder.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "pelta/file_names.hpp"

extern char** environ;

namespace quorlen::pelta {

namespace fs = std::filesystem;

namespace {

std::mutex opener_mutex;
// Built on first use, so it does not depend on the order in which globals are initialised. The
// reference is to shared state: touch it only while holding opener_mutex.
FolderOpener& opener_slot() {
  static FolderOpener opener = open_in_default_file_browser;
  return opener;
}

// Size is the only evidence of a complete file; the contents are not compared. A missing file, or
// one of 1000 bytes where 1200 are expected, gives false and so leads to needsWrite.
bool is_regular_file_of_size(const fs::path& path, std::uint64_t size) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) == size;
}

}  // namespace

Result<fs::path> local_chat_folder(const std::optional<fs::path>& documents,
                                   std::string_view owner_id, std::string_view conversation_id,
                                   std::string_view peer_username) {
  if (!documents) return fail("The Documents directory is unavailable: unknown path");
  return *documents / "Quorlen" / "Pelta" / chat_owner_folder_name(owner_id) /
         chat_conversation_folder_name(peer_username, conversation_id);
}

Result<std::vector<ChatFileStatus>> prepare_local_chat_folder(
    const fs::path& folder, const std::vector<records::PeltaArchiveEntry>& entries) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("The local chat folder could not be created: " + ec.message());

  std::vector<ChatFileStatus> statuses;
  std::set<std::string> keep;
  statuses.reserve(entries.size());
  for (const auto& entry : entries) {
    ChatFileStatus status;
    status.fileName = chat_file_name(entry.dateLabel, entry.key, entry.name);
    status.key = entry.key;
    // An entry that is not ready never asks for a write, yet its name still goes into keep below,
    // so a copy already on disk survives the sweep.
    status.needsWrite = entry.ready && !is_regular_file_of_size(folder / status.fileName, entry.size);
    // The name must be copied into keep before the next line moves the status away.
    keep.insert(status.fileName);
    statuses.push_back(std::move(status));
  }

  fs::directory_iterator it(folder, ec);
  if (ec) return fail("The local chat folder could not be read: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("A local chat file could not be read: " + ec.message());
    // Only the comparison uses the converted name; the unlink below uses the path as read from the
    // disk, so a name that is not UTF-8 can still be removed.
    const std::string name = lossy_utf8(it->path().filename().string());
    if (name.find(kChatFileMarker) == std::string::npos || keep.contains(name)) continue;
    // The partial file of a listed entry may be a download still being written, chunk by
    // chunk: removing it between two chunks would leave the rest written after a hole.
    if (name.size() > 6 && name.front() == '.' && name.ends_with(".part") &&
        keep.contains(name.substr(1, name.size() - 6)))
      continue;
    // A link is not a regular file here, so nothing it points at is ever touched.
    const auto type = it->symlink_status(ec).type();
    if (ec) return fail("A local chat file could not be read: " + ec.message());
    if (type != fs::file_type::regular) continue;
    // ENOENT means the file vanished after it was listed, which is the wanted outcome and not a
    // failure.
    if (::unlink(it->path().c_str()) != 0 && errno != ENOENT)
      return fail(std::string("An obsolete local chat file could not be removed: ") +
                  std::strerror(errno));
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop; without this
  // check a half-read folder would pass for a finished sweep.
  if (ec) return fail("A local chat file could not be read: " + ec.message());
  return statuses;
}

Result<void> open_in_default_file_browser(const fs::path& folder) {
  // An argument vector, never a shell command line: the folder name holds user text.
  std::string program = "xdg-open";
  std::string argument = folder.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  // posix_spawnp returns its error number instead of setting errno, so rc is what gets translated.
  // Success means only that the launcher started.
  if (rc != 0) return fail(std::strerror(rc));
  // Not awaited: a detached thread only collects the launcher's exit status.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; without a completed wait the exited
    // launcher would stay behind as a zombie process.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void set_folder_opener(FolderOpener opener) {
  std::lock_guard lock(opener_mutex);
  opener_slot() = std::move(opener);
}

Result<void> open_chat_folder_in_file_browser(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("The local chat folder could not be created: " + ec.message());
  FolderOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    // The opener is copied under the lock and called outside it, so a slow opener blocks nobody
    // and one that calls set_folder_opener does not deadlock.
    opener = opener_slot();
  }
  auto opened = opener(folder);
  if (!opened) return fail("The system file browser could not be opened: " + opened.error());
  return {};
}

}  // namespace quorlen::pelta
