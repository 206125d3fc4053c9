#pragma once
// Where WebKit paints the page: on the GPU through GL, or on the CPU with the GPU (if any)
// only compositing. Without a GPU, GL is Mesa's software rasteriser, and painting through it
// costs the web process about 40 MiB more at the sign-in screen and compiles a shader on the
// CPU for each kind of drawing the page has not done before, which is what made the first
// open of a page with new controls or text miss its frame by up to half a second. Painting on
// the CPU is WebKit's own road for such machines; a machine with a GPU keeps the GPU.
#include <filesystem>

namespace quorlen::shell {

// Whether the folder holds a GPU render node (the kernel's renderD128, renderD129, …), the
// device any hardware GL driver opens; without one, GL is a software rasteriser.
bool has_render_node(const std::filesystem::path& dri_folder);

// Whether this machine has a GPU render node (in /dev/dri).
bool machine_has_gpu();

// Chooses CPU painting for the web processes when the machine has no render node. Must run
// before the first web view exists: WebKit's processes read the choice from the environment
// they start with. A choice already in the environment (the user's own) is kept.
void choose_painting();

}  // namespace quorlen::shell
