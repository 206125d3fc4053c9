#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::admin {

// admin_dashboard and admin_cloudflare.
void register_dashboard_commands(app::CommandTable& table);

}  // namespace quorlen::admin
