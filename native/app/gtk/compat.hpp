#pragma once
// Every WebKitGTK version difference the shell depends on, in one place.
#include <webkit2/webkit2.h>

// Script message handlers that answer the page (the invoke channel) arrived in 2.40, and
// the settings feature list (to switch off hidden-page throttling) in 2.42.
#if !WEBKIT_CHECK_VERSION(2, 42, 0)
#error "WebKitGTK 4.1 2.42 or newer is required"
#endif

namespace quorlen::shell::compat {

// WebKit features that throttle or suspend a page while its window is hidden or in the
// background. WebKitGTK has no window setting for this; the features are the switch.
inline constexpr const char* kBackgroundThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageDOMTimerThrottlingAutoIncreases",
    "HiddenPageCSSAnimationSuspension",
};

// WebKit's partial compositing: each frame the compositor draws only what changed since the
// frame before, not the whole view. Off by default in 2.50, and read only when a view is made.
// Versions without it ignore the name.
inline constexpr const char* kPartialCompositingFeatures[] = {
    "UseDamagingInformationForCompositing",
};

// WebKit paints with Skia since 2.46, on the GPU unless this variable is set in the
// environment its web processes start with; there is no setting for it. Earlier versions
// painted on the CPU anyway and ignore it.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace quorlen::shell::compat
