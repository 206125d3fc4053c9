// libFuzzer target: the workspace manifest and the canvas document readers over arbitrary
// bytes. A manifest that reads must write back and read again to the same values.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "workspace/canvas_document.hpp"
#include "workspace/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen::workspace;
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto manifest = read_workspace_manifest("manifest.qkm", bytes)) {
    auto written = write_workspace_manifest(*manifest);
    if (written) {
      auto again = read_workspace_manifest("manifest.qkm", *written);
      if (!again || again->name != manifest->name || again->id != manifest->id ||
          again->created != manifest->created)
        std::abort();
    }
  }
  (void)check_canvas_document(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
