/*
 * Encodes a workspace's manifest, decodes it, and checks a workspace folder against it. Loading
 * goes from the cheapest check to the widest: open the file, bound its size, decode the bytes,
 * then compare the name and the folder layout. System errors keep their cause, while content that
 * breaks a rule becomes an invalid-manifest error naming the path.
 */
#include "workspace/manifest.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "workspace/cbor.hpp"
#include "workspace/names.hpp"
#include "workspace/safe_file.hpp"

namespace quorlen::workspace {

WorkspaceResult<std::vector<std::uint8_t>> write_workspace_manifest(const WorkspaceManifest& manifest) {
  cbor::Encoder e;
  // The head announces five items, so it must change together with the calls below and with the
  // field count that the reader expects.
  e.array_head(5)
      .text(kManifestKind)
      .unsigned_integer(1)
      .bytes(manifest.id)
      .text(manifest.name)
      .unsigned_integer(manifest.created);
  return e.take();
}

WorkspaceResult<WorkspaceManifest> read_workspace_manifest(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  auto refuse = [&](std::string message) { return std::unexpected(invalid_manifest_error(path, std::move(message))); };
  // The manifest is checked on types and values, not on the form of its heads.
  auto item = cbor::read(bytes, cbor::Strictness::Lenient);
  if (!item) {
    // A complete item followed by more bytes gets its own sentence, as the CBOR itself was
    // readable.
    if (item.error().failure == cbor::ReadFailure::Trailing) return refuse("The manifest contains trailing data.");
    return refuse("Could not decode CBOR: " + item.error().description);
  }
  if (!item->is_array()) return refuse("The manifest must be a CBOR array.");
  const auto& fields = item->items();
  if (fields.size() != 5) return refuse("The manifest has an unexpected field count.");
  // The earlier kind is still read, so workspaces from the earlier library open unchanged; the
  // writer uses only the current one.
  if (!fields[0].is_text() ||
      (fields[0].string_data() != kManifestKind && fields[0].string_data() != kEarlierManifestKind))
    return refuse("The manifest kind is unsupported.");
  // Two steps give two answers: 70000 or a text is no valid version, while 2 is a valid one that
  // this reader does not support.
  if (!fields[1].unsigned_in(0, 65'535)) return refuse("The manifest version is invalid.");
  if (fields[1].argument() != 1) return refuse("The manifest version is unsupported.");
  // The size must be checked here, because copy_n below takes 16 bytes without looking.
  if (!fields[2].is_bytes() || fields[2].byte_data().size() != 16) return refuse("The workspace identifier is invalid.");
  if (!fields[3].is_text()) return refuse("The workspace name is invalid.");
  // Requiring the unsigned type rules out negative numbers, whose CBOR argument alone would look
  // like a valid time.
  if (fields[4].type() != cbor::Type::Unsigned) return refuse("The creation timestamp is invalid.");
  WorkspaceManifest manifest;
  manifest.name = fields[3].string_data();
  std::copy_n(fields[2].byte_data().begin(), 16, manifest.id.begin());
  manifest.created = fields[4].argument();
  return manifest;
}

WorkspaceResult<WorkspaceManifest> load_workspace_manifest(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kManifestFileName;
  auto refuse = [&](std::string message) { return std::unexpected(invalid_manifest_error(path, std::move(message))); };

  auto opened = open_regular_no_follow(path);
  if (!opened) {
    switch (opened.error().stage) {
      case OpenStage::Open:
        return std::unexpected(
            workspace_io_error("open the workspace manifest without following links", path, opened.error().error));
      case OpenStage::Inspect:
        return std::unexpected(workspace_io_error("inspect the opened workspace manifest", path, opened.error().error));
      case OpenStage::NotRegular:
        // No system call failed in this case, so it is a refusal and not an I/O error.
        return refuse("The manifest is not a regular file.");
    }
  }
  if (opened->size > kManifestSizeLimit) return refuse("The manifest exceeds the supported size limit.");
  // Asks for one byte beyond the limit, in case the file grew after its size was taken. A result
  // of 65,537 bytes is refused below, while 65,536 is still accepted.
  auto bytes = read_at_most(opened->fd.get(), kManifestSizeLimit + 1);
  if (!bytes) return std::unexpected(workspace_io_error("read the workspace manifest", path, bytes.error()));
  if (bytes->size() > kManifestSizeLimit) return refuse("The manifest exceeds the supported size limit.");
  opened->fd = UniqueFd();

  auto manifest = read_workspace_manifest(path, *bytes);
  if (!manifest) return manifest;
  auto canonical = validate_workspace_name(manifest->name);
  if (!canonical) return std::unexpected(manifest_error_from_workspace_error(path, canonical.error()));
  // The name is compared, not corrected: a manifest whose name validation would change is refused.
  if (*canonical != manifest->name) return refuse("The manifest contains a non-canonical workspace name.");
  // Ties the manifest to its place, so a folder renamed by hand no longer loads.
  if (file_stem(folder) != manifest->name) return refuse("The manifest name does not match the workspace directory.");
  for (const auto sub : kWorkspaceFolders) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is refused as an invalid structure.
    if (::lstat((folder / sub).c_str(), &st) != 0) return refuse("The workspace directory structure is incomplete.");
    if (!S_ISDIR(st.st_mode)) return refuse("The workspace directory structure is invalid.");
  }
  return manifest;
}

}  // namespace quorlen::workspace
