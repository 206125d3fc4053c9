#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::tamsel {

// Study cards and training.
void register_card_commands(app::CommandTable& table);
// The Almericvesket diary planner.
void register_almeric_commands(app::CommandTable& table);

}  // namespace quorlen::tamsel
