#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::calls {

// Adds the call connection commands (voice_rtc_*) to the command table.
void register_commands(app::CommandTable& table);

}  // namespace quorlen::calls
