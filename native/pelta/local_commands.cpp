/*
 * Serves the local-file requests: commands that prepare or open a conversation's folder or a
 * cached video, and commands that write one chunk of a file. The prepare and open commands read
 * named arguments, while the chunk commands take their metadata from headers and their data from
 * the raw body. Each command checks sign-in and works out its folder, then gives the disk work to
 * run_disk_job, so the coroutine waits while the blocking pool does it. A prepare reports through
 * needsWrite what is wanted, and chunk calls then supply the bytes.
 */
#include "pelta/local_commands.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "auth/auth_client.hpp"
#include "auth/senders.hpp"
#include "pelta/chat_folder.hpp"
#include "pelta/chunk_request.hpp"
#include "pelta/chunk_write.hpp"
#include "pelta/file_names.hpp"
#include "pelta/video_cache.hpp"
#include "records/pelta.hpp"

namespace quorlen::pelta {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Ends in a colon and a space because run_disk_job puts the reason straight after it.
constexpr const char* kChatTaskFailed = "The local chat folder task failed: ";

// Runs a disk job on the blocking pool: the job's own failure, or `task_failed` and the
// reason when the blocking task itself failed.
template <class F>
auto run_disk_job(const CommandContext& context, const char* task_failed, F job)
    -> asio::awaitable<decltype(job())> {
  // Two results are nested here: the outer one tells whether the pool ran the job, the inner one
  // is what the job itself returned.
  auto done = co_await context.blocking(std::move(job));
  if (!done) co_return fail(task_failed + done.error());
  co_return std::move(*done);
}

// The empty body is static so that the returned reference stays valid after the call. With no
// headers in it, the first text_header call fails with its own message, and the chunk commands
// need no null check.
const app::RawBody& raw_or_empty(const app::Args& args) {
  static const app::RawBody kEmpty;
  const app::RawBody* raw = args.raw();
  return raw != nullptr ? *raw : kEmpty;
}

}  // namespace

CommandTask pelta_prepare_chat_files(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(owner_id, args.get<std::string>("ownerId"));
  QUORLEN_CO_TRY(conversation_id, args.get<std::string>("conversationId"));
  QUORLEN_CO_TRY(peer_username, args.get<std::string>("peerUsername"));
  QUORLEN_CO_TRY(entries, args.get<std::vector<records::PeltaArchiveEntry>>("entries"));
  // Sign-in is checked after the arguments are decoded, so a malformed call gets its argument
  // error even when signed out. The chunk commands do it the other way round.
  if (!context.client().signed_in()) co_return fail(auth::kAuthRequired);
  QUORLEN_CO_TRY(folder, local_chat_folder(context.app().documents_dir(), owner_id,
                                           conversation_id, peer_username));
  // The job captures folder and entries by reference. Both live in this coroutine's frame, which
  // stays suspended until the job is done, so the pool thread can use them.
  QUORLEN_CO_TRY(statuses, co_await run_disk_job(context, kChatTaskFailed, [&] {
                   return prepare_local_chat_folder(folder, entries);
                 }));
  json out = json::array();
  for (auto& status : statuses)
  {
    json element = json::object();
    element["fileName"] = std::move(status.fileName);
    element["key"] = std::move(status.key);
    element["needsWrite"] = status.needsWrite;
    out.push_back(std::move(element));
  }
  co_return out;
}

CommandTask pelta_open_chat_files(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(owner_id, args.get<std::string>("ownerId"));
  QUORLEN_CO_TRY(conversation_id, args.get<std::string>("conversationId"));
  QUORLEN_CO_TRY(peer_username, args.get<std::string>("peerUsername"));
  if (!context.client().signed_in()) co_return fail(auth::kAuthRequired);
  QUORLEN_CO_TRY(folder, local_chat_folder(context.app().documents_dir(), owner_id,
                                           conversation_id, peer_username));
  // The job has no value to hand back, so its result is tested by hand and the command answers
  // null.
  const auto opened = co_await run_disk_job(
      context, kChatTaskFailed, [&] { return open_chat_folder_in_file_browser(folder); });
  if (!opened) co_return fail(opened.error());
  co_return json(nullptr);
}

CommandTask pelta_write_chat_file_chunk(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  // Comes before any header is read: a signed-out caller gets the sign-in error even with an empty
  // request.
  if (!context.client().signed_in()) co_return fail(auth::kAuthRequired);
  const app::RawBody& request = raw_or_empty(args);
  // The order of these reads decides which error a request with several faults gets: text headers
  // first, then offset, size, data, folder and file name.
  QUORLEN_CO_TRY(owner_id, text_header(request, "x-quorlen-owner-id"));
  QUORLEN_CO_TRY(conversation_id, text_header(request, "x-quorlen-conversation-id"));
  QUORLEN_CO_TRY(peer_username, text_header(request, "x-quorlen-peer-username"));
  QUORLEN_CO_TRY(file_name, text_header(request, "x-quorlen-file-name"));
  QUORLEN_CO_TRY(offset, decimal_header(request, "x-quorlen-offset",
                                        "The local chat file offset is invalid."));
  QUORLEN_CO_TRY(total, decimal_header(request, "x-quorlen-total",
                                       "The local chat file size is invalid."));
  // Declared in the coroutine frame, outside the job, so that what chunk_bytes puts there lasts
  // until the awaited write has finished.
  std::vector<std::uint8_t> storage;
  QUORLEN_CO_TRY(bytes, chunk_bytes(request, storage, "The local chat file data is invalid."));
  QUORLEN_CO_TRY(folder, local_chat_folder(context.app().documents_dir(), owner_id,
                                           conversation_id, peer_username));
  // The name comes from a header and is about to be joined to the folder, so it must pass this
  // test before the disk job starts.
  if (!is_chat_file_name(file_name)) co_return fail("The local chat file name is invalid.");
  const auto written = co_await run_disk_job(context, "The local chat file task failed: ", [&] {
    return write_chunk_to_disk(kChatFileTexts, folder, file_name, offset, total, bytes);
  });
  if (!written) co_return fail(written.error());
  co_return json(nullptr);
}

CommandTask pelta_prepare_playback_file(const CommandContext& context, const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(attachment_id, args.get<std::string>("attachmentId"));
  QUORLEN_CO_TRY(name, args.get<std::string>("name"));
  QUORLEN_CO_TRY(mime_type, args.get<std::string>("mimeType"));
  QUORLEN_CO_TRY(size, args.get<std::uint64_t>("size"));
  if (!context.client().signed_in()) co_return fail(auth::kAuthRequired);
  // A missing cache folder ends the command here, before any disk job is started.
  QUORLEN_CO_TRY(cache, context.app().app_cache_dir());
  const fs::path folder = media_cache_folder(cache);
  QUORLEN_CO_TRY(status, co_await run_disk_job(context, "The video cache task failed: ", [&] {
                   return prepare_video_cache_file(folder, attachment_id, name, mime_type, size);
                 }));
  json out = json::object();
  out["fileName"] = std::move(status.fileName);
  out["needsWrite"] = status.needsWrite;
  // The caller gets the full path as well as the name: the path locates the file, and the name is
  // what the chunk command expects back in its header.
  out["path"] = std::move(status.path);
  co_return out;
}

CommandTask pelta_write_playback_file_chunk(const CommandContext& context,
                                            const Payload& payload) {
  const app::Args args(context, payload);
  if (!context.client().signed_in()) co_return fail(auth::kAuthRequired);
  const app::RawBody& request = raw_or_empty(args);
  QUORLEN_CO_TRY(file_name, text_header(request, "x-quorlen-file-name"));
  QUORLEN_CO_TRY(offset, decimal_header(request, "x-quorlen-offset",
                                        "The video cache offset is invalid."));
  QUORLEN_CO_TRY(total, decimal_header(request, "x-quorlen-total",
                                       "The video cache size is invalid."));
  std::vector<std::uint8_t> storage;
  QUORLEN_CO_TRY(bytes, chunk_bytes(request, storage, "The local media data is invalid."));
  // Here the name is tested before the folder is looked up, so a bad name is reported even when
  // there is no cache folder.
  if (!is_video_cache_file_name(file_name)) co_return fail("The video cache file name is invalid.");
  QUORLEN_CO_TRY(cache, context.app().app_cache_dir());
  const fs::path folder = media_cache_folder(cache);
  const auto written = co_await run_disk_job(context, "The video cache task failed: ", [&] {
    return write_chunk_to_disk(kVideoCacheTexts, folder, file_name, offset, total, bytes);
  });
  if (!written) co_return fail(written.error());
  co_return json(nullptr);
}

}  // namespace quorlen::pelta
