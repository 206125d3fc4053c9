#pragma once
// "manifest.qkm": the CBOR manifest that gives a workspace folder its identity, and the
// check of one workspace folder's manifest and layout.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "workspace/errors.hpp"

namespace quorlen::workspace {

inline constexpr std::string_view kManifestFileName = "manifest.qkm";
inline constexpr std::string_view kManifestKind = "quorlen.workspace-manifest";
inline constexpr std::string_view kEarlierManifestKind = "tessavine.workspace-manifest";
inline constexpr std::size_t kManifestSizeLimit = 65'536;

// The six folders of a workspace, created and checked in this order.
inline constexpr std::array<std::string_view, 6> kWorkspaceFolders = {
    "objects", "schemas", "revisions", "blobs", "blobs/b3", ".quorlen"};

struct WorkspaceManifest {
  std::string name;
  Uuid id{};
  std::uint64_t created = 0;
};

// Deterministic CBOR: [kind, 1, id bytes, name, created].
WorkspaceResult<std::vector<std::uint8_t>> write_workspace_manifest(const WorkspaceManifest& manifest);

// Decodes bytes already read; `path` only names the manifest in the error.
WorkspaceResult<WorkspaceManifest> read_workspace_manifest(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes);

// Opens (never through a link), bounds, reads and decodes folder/manifest.qkm, then checks
// the name against the folder and the six folders.
WorkspaceResult<WorkspaceManifest> load_workspace_manifest(const std::filesystem::path& folder);

}  // namespace quorlen::workspace
