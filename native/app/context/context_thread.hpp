#pragma once
// Builds the application context on a start-up thread of its own with an 8 MiB stack:
// the context is large literal data, built once, and the main thread waits for it.
#include "app/assets/asset_table.hpp"
#include "app/context/app_context.hpp"
#include "app/result.hpp"

namespace quorlen::app::context {

inline constexpr std::size_t kContextThreadStack = 0x800000;  // 8 MiB
inline constexpr const char* kContextThreadName = "app-context";

// Fails with "unable to create thread with 8MiB stack: <os error>" when the thread cannot
// start. A context build that throws ends the process with exit code 101 on the spot.
Result<AppContext> build_context_on_thread(const assets::AssetTableData& embedded);

}  // namespace quorlen::app::context
