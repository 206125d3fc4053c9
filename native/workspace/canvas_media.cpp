/*
 * Stores canvas media blobs in a workspace folder and exposes writing, ranged reading, sizing and
 * deletion as commands for signed-in callers. Each command parses its input first, then passes a
 * job to run_workspace_job; the job receives the library path, resolves the workspace folder and
 * calls the matching function that takes that folder. Chunks gather in a partial file, and the
 * chunk whose end equals the declared total flushes that file and renames it to its final name.
 * Nothing records which ranges have arrived, so a sender must send the chunk that ends the file
 * last. Reads and size queries look at the final name alone and do not see an upload in progress.
 */
#include "workspace/canvas_media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/answer.hpp"
#include "app/args.hpp"
#include "app/body_bytes.hpp"
#include "app/header_values.hpp"
#include "workspace/canvas_media_headers.hpp"
#include "workspace/object_workspace_lookup.hpp"
#include "workspace/safe_file.hpp"
#include "workspace/workspace_frame.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;

WorkspaceError media_error(const char* sentence) { return WorkspaceError::invalid_canvas_media(sentence); }

// Runs body with the folder of workspace_id, or returns the lookup error without calling it. The
// return type is taken from body, so body must return a result type that can be built from that
// lookup error.
template <class F>
auto in_resolved_workspace(const fs::path& library, const Uuid& workspace_id, F body)
    -> decltype(body(std::declval<const fs::path&>())) {
  auto folder = resolve_workspace_folder(library, workspace_id);
  if (!folder) return std::unexpected(std::move(folder).error());
  return body(*folder);
}

// Takes the identifiers, offset and total from request headers, which leaves the body free to
// carry the chunk itself. Answers null on success, whether or not the chunk completed the file.
asio::awaitable<app::CommandResult> canvas_write_media_chunk_command(const app::CommandContext& context,
                                                                     const app::Payload& payload) {
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  // Used when the payload is not a RawBody, so that the header lookups below have a request to
  // query in either case.
  static const app::RawBody kNoRequest{};
  const auto* raw = std::get_if<app::RawBody>(&payload);
  const app::RawBody& request = raw != nullptr ? *raw : kNoRequest;

  QUORLEN_CO_TRY(workspace_text, canvas_media_base64_header(request, "x-quorlen-workspace-id"));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(media_text, canvas_media_base64_header(request, "x-quorlen-media-id"));
  QUORLEN_CO_TRY(media_id, parse_canvas_media_id(media_text));
  QUORLEN_CO_TRY(offset_text, canvas_media_metadata_from_headers(request, "x-quorlen-offset"));
  // The header helper checks the characters only; whether the text is a number is decided here,
  // which is why offset and total each have a failure sentence of their own.
  const auto offset = app::parse_decimal_u64(offset_text);
  if (!offset) co_return fail("The canvas media offset is invalid.");
  QUORLEN_CO_TRY(total_text, canvas_media_metadata_from_headers(request, "x-quorlen-total"));
  const auto total = app::parse_decimal_u64(total_text);
  if (!total) co_return fail("The canvas media size is invalid.");

  // The chunk is written from where it lies: the payload and `parsed` live in this frame
  // until the write job below has finished. An 8 MiB copy per chunk would cost as much as
  // the write itself.
  std::vector<std::uint8_t> parsed;
  std::span<const std::uint8_t> bytes;
  if (raw != nullptr) {
    // Read by its content type, as every chunk writer reads its body; a JSON body's decoded
    // bytes stay in `parsed`.
    const auto body = app::body_bytes(*raw, parsed);
    if (!body) co_return fail("The canvas media data is invalid.");
    bytes = *body;
  } else {
    QUORLEN_CO_TRY(from_json, canvas_media_chunk_bytes(std::get<nlohmann::json>(payload)));
    // The vector is moved into the frame before the span is taken, since a span over from_json
    // would end with this block while the write job still needs it.
    parsed = std::move(from_json);
    bytes = parsed;
  }
  // Exactly 8,388,608 bytes is still accepted. An empty chunk is refused because it could neither
  // add data nor mark progress.
  if (bytes.empty() || bytes.size() > kCanvasMediaChunkLimit) co_return fail("The canvas media chunk is invalid.");

  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto done_job = [workspace_id, media_id, offset = *offset, total = *total,
                            bytes](const fs::path& library) -> WorkspaceResult<void> {
                             // The range is checked before the workspace is looked up.
                             if (total == 0 || bytes.empty() || bytes.size() > kCanvasMediaChunkLimit)
                               return std::unexpected(
                                   media_error("Canvas media chunks must be non-empty and no larger than 8 MiB."));
                             // Without this test the sum below could wrap: an offset of UINT64_MAX
                             // with 2 bytes would add up to 1 and pass as lying inside the file.
                             if (offset > UINT64_MAX - bytes.size())
                               return std::unexpected(media_error("Canvas media offset is too large."));
                             // With a total of 10, offset 8 and 2 bytes ends exactly at 10 and is
                             // accepted as the closing chunk, while 3 bytes would end at 11 and is
                             // refused.
                             if (offset + bytes.size() > total)
                               return std::unexpected(media_error("Canvas media chunk exceeds the declared file size."));
                             // Capturing by reference is sound here because in_resolved_workspace
                             // calls the lambda before it returns.
                             return in_resolved_workspace(library, workspace_id, [&](const fs::path& folder) {
                               return canvas_write_media_chunk_in_workspace(folder, media_id, offset, total, bytes);
                             });
                           };
  auto done_pending = run_workspace_job(context, "The canvas media write task failed: ", std::move(done_job));
  QUORLEN_CO_TRY(done, co_await std::move(done_pending));
  co_return nullptr;
}

// Answers the stored bytes of one range as a byte answer. The arguments are read before the
// sign-in check, so a missing or mistyped argument is reported first, the reverse of the write
// command.
asio::awaitable<app::CommandResult> canvas_read_media_chunk_command(const app::CommandContext& context,
                                                                    const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(media_text, args.get<std::string>("mediaId"));
  QUORLEN_CO_TRY(offset, args.get<std::uint64_t>("offset"));
  QUORLEN_CO_TRY(length, args.get<std::uint64_t>("length"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  // The upper limit also bounds the buffer that the read function allocates for one request.
  if (length == 0 || length > kCanvasMediaChunkLimit) co_return fail("The canvas media chunk size is invalid.");
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(media_id, parse_canvas_media_id(media_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto bytes_job = [=](const fs::path& library) {
                                                     // The outer lambda owns copies of the identifiers,
                                                     // offset and length, so unlike the write job it
                                                     // borrows nothing from this frame.
                                                     return in_resolved_workspace(
                                                         library, workspace_id, [&](const fs::path& folder) {
                                                           return canvas_read_media_chunk_in_workspace(
                                                               folder, media_id, offset, length);
                                                         });
                                                   };
  auto bytes_pending = run_workspace_job(context, "The canvas media read task failed: ", std::move(bytes_job));
  QUORLEN_CO_TRY(bytes, co_await std::move(bytes_pending));
  co_return app::byte_answer(std::move(bytes));
}

// Answers the size of the completed media in bytes, or null when there is none.
asio::awaitable<app::CommandResult> canvas_media_size_command(const app::CommandContext& context,
                                                              const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(media_text, args.get<std::string>("mediaId"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(media_id, parse_canvas_media_id(media_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto size_job = [=](const fs::path& library) {
                                                    return in_resolved_workspace(
                                                        library, workspace_id, [&](const fs::path& folder) {
                                                          return canvas_media_size_in_workspace(folder, media_id);
                                                        });
                                                  };
  auto size_pending = run_workspace_job(context, "The canvas media size task failed: ", std::move(size_job));
  QUORLEN_CO_TRY(size, co_await std::move(size_pending));
  // Absent media is an ordinary answer and not a failure, and null keeps it distinct from a stored
  // file of 0 bytes.
  if (!size) co_return nullptr;
  co_return nlohmann::json(*size);
}

// Answers null whether or not anything was there to delete, so a repeated request succeeds as
// well.
asio::awaitable<app::CommandResult> canvas_delete_media_command(const app::CommandContext& context,
                                                                const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(media_text, args.get<std::string>("mediaId"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(media_id, parse_canvas_media_id(media_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto done_job = [=](const fs::path& library) {
                                                    return in_resolved_workspace(
                                                        library, workspace_id, [&](const fs::path& folder) {
                                                          return canvas_delete_media_in_workspace(folder, media_id);
                                                        });
                                                  };
  auto done_pending = run_workspace_job(context, "The canvas media deletion task failed: ", std::move(done_job));
  QUORLEN_CO_TRY(done, co_await std::move(done_pending));
  co_return nullptr;
}

}  // namespace

// The name is built from the parsed identifier and not from the caller's text, so two spellings
// that parse to the same Uuid lead to the same file.
fs::path canvas_media_path(const fs::path& workspace, const Uuid& media) {
  return workspace / "blobs" / ("media-" + format_uuid(media) + ".blob");
}

// Lies in the same folder as the final file so that the commit can be a plain rename. The name
// depends on the identifier alone, which is how separate chunk calls find the same partial file,
// and also why two uploads of one identifier at the same time would share it.
fs::path canvas_media_partial_path(const fs::path& workspace, const Uuid& media) {
  return workspace / "blobs" / (".media-" + format_uuid(media) + ".part");
}

// Replaces whatever parse_uuid reports with one fixed sentence for the caller.
Result<Uuid> parse_canvas_media_id(std::string_view text) {
  auto id = parse_uuid(text);
  if (!id) return fail("The canvas media identifier is invalid.");
  return *id;
}

// Turns a JSON array into bytes, all or nothing: one bad element fails the whole body. An empty
// array gives an empty vector, and it is the write command that refuses it.
Result<std::vector<std::uint8_t>> canvas_media_chunk_bytes(const nlohmann::json& body) {
  if (!body.is_array()) return fail("The canvas media data is invalid.");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(body.size());
  for (const auto& item : body) {
    // The range is tested on the 64-bit value before narrowing, as 256 would otherwise become 0.
    // Parsed negative numbers and fractions, such as -1 or 1.0, are not unsigned numbers and fail
    // the first test.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return fail("The canvas media data is invalid.");
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// Writes one chunk into the partial file and commits the file when the chunk ends at total. The
// caller must already have made sure that offset plus the chunk size does not overflow and does
// not exceed total; neither is tested here.
WorkspaceResult<void> canvas_write_media_chunk_in_workspace(const fs::path& workspace, const Uuid& media,
                                                            std::uint64_t offset, std::uint64_t total,
                                                            std::span<const std::uint8_t> bytes) {
  const fs::path blobs = workspace / "blobs";
  struct stat info {};
  // lstat does not follow links, so a link named "blobs" fails the directory test below even if it
  // points to a directory. The folder is expected to exist and is not created here.
  if (::lstat(blobs.c_str(), &info) != 0)
    return std::unexpected(workspace_io_error("inspect the canvas media directory", blobs, IoError::from_errno(errno)));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(media_error("The canvas media directory is invalid."));

  const fs::path partial = canvas_media_partial_path(workspace, media);
  // A failing lstat is let through on purpose: before the first chunk the file does not exist yet,
  // and the open below creates it or reports the real error.
  if (::lstat(partial.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)))
    return std::unexpected(media_error("The canvas media temporary file is invalid."));
  // Never truncated on open: a stale partial file keeps its bytes where not overwritten.
  auto opened = open_regular_for_writing_no_follow(partial, O_CREAT);
  if (!opened) {
    if (opened.error().stage == OpenStage::NotRegular)
      return std::unexpected(media_error("The canvas media temporary file is invalid."));
    return std::unexpected(workspace_io_error("open the temporary canvas media", partial, opened.error().error));
  }
  const int fd = opened->fd.get();
  // Each chunk sets the file to its full length, so a chunk can land at its offset before earlier
  // ranges exist. The limit is tested first because off_t is signed; in that case ftruncate never
  // runs and errno means nothing, hence the explicit EFBIG.
  if (total > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(fd, static_cast<off_t>(total)) != 0)
    return std::unexpected(workspace_io_error("size the temporary canvas media", partial,
                                              IoError::from_errno(total > static_cast<std::uint64_t>(INT64_MAX) ? EFBIG : errno)));
  // The cast cannot go negative: offset is at most total, and total has just been held to
  // INT64_MAX.
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(workspace_io_error("seek in the temporary canvas media", partial, IoError::from_errno(errno)));
  if (auto written = write_all(fd, bytes); !written)
    return std::unexpected(workspace_io_error("write the temporary canvas media", partial, written.error()));
  // With a total of 10, a chunk of 4 bytes at offset 0 ends at 4 and leaves the partial file
  // waiting; 6 bytes at offset 4 ends at 10 and goes on to the commit.
  if (offset + bytes.size() != total) {
    // The device starts on this chunk now, while the next one is on its way, so the flush
    // that completes the file waits only for what is left. A hint only: a failed write-out
    // is reported by that flush.
    if (!bytes.empty())
      ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    return {};
  }

  // Flushes the whole file, earlier chunks included, and must come before the rename: otherwise a
  // crash could leave the final name on data that never reached the disk. On failure the partial
  // file stays and the final name is untouched.
  if (::fsync(fd) != 0)
    return std::unexpected(workspace_io_error("write the temporary canvas media", partial, IoError::from_errno(errno)));
  opened->fd = UniqueFd();
  const fs::path complete = canvas_media_path(workspace, media);
  // The rename replaces an existing file of the same identifier in one step, so a reader opening
  // the path gets either the old content or the new, not a mixture.
  if (::rename(partial.c_str(), complete.c_str()) != 0)
    return std::unexpected(workspace_io_error("commit the canvas media", complete, IoError::from_errno(errno)));
  return {};
}

// Returns up to length bytes from offset, fewer when the file ends earlier. The length is not
// limited here; the read command does that before it starts the job.
WorkspaceResult<std::vector<std::uint8_t>> canvas_read_media_chunk_in_workspace(const fs::path& workspace,
                                                                                const Uuid& media,
                                                                                std::uint64_t offset,
                                                                                std::uint64_t length) {
  const fs::path path = canvas_media_path(workspace, media);
  auto opened = open_regular_no_follow(path);
  if (!opened) {
    switch (opened.error().stage) {
      case OpenStage::Open:
        return std::unexpected(workspace_io_error("open the canvas media", path, opened.error().error));
      case OpenStage::Inspect:
        return std::unexpected(workspace_io_error("inspect the canvas media", path, opened.error().error));
      case OpenStage::NotRegular:
        // A link is refused as the size command refuses it, never followed.
        return std::unexpected(media_error("Canvas media must be a regular file."));
    }
  }
  // An offset equal to the size is allowed and gives an empty result, so a caller reading forward
  // can stop there without an error.
  if (offset > opened->size) return std::unexpected(media_error("The canvas media range is outside the stored file."));
  // The test above keeps the subtraction from wrapping. With a size of 10, offset 8 and length 5,
  // count is 2.
  const std::uint64_t count = std::min(length, opened->size - offset);
  std::vector<std::uint8_t> bytes(count);
  if (::lseek(opened->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(workspace_io_error("seek in the canvas media", path, IoError::from_errno(errno)));
  std::size_t filled = 0;
  // read may deliver less than asked or be interrupted by a signal, so it repeats until count is
  // reached. A return of 0 before that means the file became shorter after its size was taken,
  // which is an error and not a short answer.
  while (filled < count) {
    const ssize_t n = ::read(opened->fd.get(), bytes.data() + filled, count - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(workspace_io_error("read the canvas media", path, IoError::from_errno(errno)));
    if (n == 0)
      return std::unexpected(workspace_io_error("read the canvas media", path,
                                                IoError::raised(IoKind::Other, "failed to fill whole buffer")));
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Gives the size of the completed file, or an empty optional when the path does not exist. Any
// other failure to inspect it is an error, so a caller does not mistake an unreadable file for an
// absent one.
WorkspaceResult<std::optional<std::uint64_t>> canvas_media_size_in_workspace(const fs::path& workspace,
                                                                             const Uuid& media) {
  const fs::path path = canvas_media_path(workspace, media);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::uint64_t>();
    return std::unexpected(workspace_io_error("inspect the canvas media", path, IoError::from_errno(errno)));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(media_error("Canvas media must be a regular file."));
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
}

// Removes the final file and then the partial one, so an abandoned upload is cleared as well.
// ENOENT counts as done; any other error stops at once, and after a failure on the first path the
// second is not tried.
WorkspaceResult<void> canvas_delete_media_in_workspace(const fs::path& workspace, const Uuid& media) {
  for (const fs::path& path : {canvas_media_path(workspace, media), canvas_media_partial_path(workspace, media)}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(workspace_io_error("delete canvas media", path, IoError::from_errno(errno)));
  }
  return {};
}

// The handlers are local to this source, so the table entries are how callers reach them.
void register_canvas_media_commands(app::CommandTable& table) {
  table.add("canvas_write_media_chunk", &canvas_write_media_chunk_command);
  table.add("canvas_read_media_chunk", &canvas_read_media_chunk_command);
  table.add("canvas_media_size", &canvas_media_size_command);
  table.add("canvas_delete_media", &canvas_delete_media_command);
}

}  // namespace quorlen::workspace
