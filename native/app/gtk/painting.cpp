/*
 * Scans a device folder for a render node and turns the answer into an environment variable.
 */
#include "app/gtk/painting.hpp"

#include <glib.h>

#include <string_view>
#include <system_error>

#include "app/gtk/compat.hpp"

namespace quorlen::shell {

bool has_render_node(const std::filesystem::path& dri_folder) {
  // With the error code a missing or unreadable folder does not throw; it counts as no render
  // node.
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

bool machine_has_gpu() { return has_render_node("/dev/dri"); }

void choose_painting() {
  if (machine_has_gpu()) return;
  g_setenv(compat::kCpuPaintingVariable, "1", FALSE);
}

}  // namespace quorlen::shell
