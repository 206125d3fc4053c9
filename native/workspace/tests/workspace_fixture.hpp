#pragma once
// Builds workspace folders on disk for the tests.
#include <sys/stat.h>

#include "workspace/manifest.hpp"
#include "workspace/tests/test_support.hpp"

namespace quorlen::workspace::testing {

inline Uuid test_id(std::uint8_t last) {
  Uuid id = *parse_uuid("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a00");
  id[15] = last;
  return id;
}

// A complete workspace folder `folder_name` in `library` with the six folders and a manifest.
inline fs::path make_workspace(const fs::path& library, const std::string& folder_name, const std::string& name,
                               const Uuid& id, std::uint64_t created) {
  const fs::path folder = library / folder_name;
  fs::create_directories(folder);
  for (const auto sub : kWorkspaceFolders) fs::create_directories(folder / sub);
  auto bytes = write_workspace_manifest({name, id, created});
  std::ofstream(folder / "manifest.qkm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return folder;
}

}  // namespace quorlen::workspace::testing
