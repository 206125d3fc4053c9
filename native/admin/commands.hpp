#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::admin {

// Adds this subsystem's commands to the command table.
void register_commands(app::CommandTable& table);

}  // namespace quorlen::admin
