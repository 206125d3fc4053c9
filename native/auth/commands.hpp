#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::auth {

// Adds the authentication and session commands to the command table.
void register_commands(app::CommandTable& table);

}  // namespace quorlen::auth
