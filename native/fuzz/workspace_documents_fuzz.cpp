// libFuzzer target: the workspace manifest and the canvas document readers over arbitrary
// bytes. A manifest that reads must write back and read again to the same values; the
// document shape checker must read every input as the general JSON parser does.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "workspace/canvas_document.hpp"
#include "workspace/manifest.hpp"
#include "workspace/object_json_shape.hpp"
#include "workspace/tests/json_shape_reference.hpp"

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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)check_canvas_document(text);
  // A shallow depth as well, so the depth limit is met by small inputs.
  for (const std::size_t depth : {std::size_t{3}, std::size_t{127}})
    if (check_versioned_elements_json(text, depth) != testing::reference_shape(text, depth))
      std::abort();
  return 0;
}
