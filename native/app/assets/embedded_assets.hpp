#pragma once
// The asset table generated from the built front end at build time.
#include "app/assets/asset_table.hpp"

namespace quorlen::app::assets {

const AssetTableData& embedded_assets();

}  // namespace quorlen::app::assets
