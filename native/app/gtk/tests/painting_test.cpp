/*
 * Builds small imitation device folders and checks that has_render_node reports a GPU for
 * "renderD" entries alone, not for a display card or a missing folder.
 */
#include "app/gtk/painting.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorlen::shell {
namespace {

namespace fs = std::filesystem;

TEST(Painting, OnlyARenderNodeCountsAsAGpu) {
  const fs::path root = fs::temp_directory_path() / ("painting-test-" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id would otherwise add its entries to the
  // cases.
  fs::remove_all(root);
  const struct {
    const char* what;
    std::initializer_list<const char*> entries;  // none: no folder at all
    bool gpu;
  } cases[] = {
      {"no dri folder (a virtual machine, a container)", {}, false},
      {"a display card without a render node (scan-out only)", {"card0", "by-path"}, false},
      {"a render node beside the card", {"card0", "renderD128"}, true},
      {"a second GPU's render node only", {"renderD129"}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets its own numbered folder, and a row without entries leaves that path missing on
    // purpose.
    const fs::path dri = root / std::to_string(n++);
    if (c.entries.size() > 0) fs::create_directories(dri);
    for (const char* entry : c.entries) std::ofstream(dri / entry).put('\n');
    EXPECT_EQ(has_render_node(dri), c.gpu) << c.what;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorlen::shell
