/*
 * Fills one command table from both groups, cards before the planner.
 */
#include "tamsel/commands.hpp"

#include "tamsel/command_groups.hpp"

namespace quorlen::tamsel {

void register_commands(app::CommandTable& table) {
  register_card_commands(table);
  register_almeric_commands(table);
}

}  // namespace quorlen::tamsel
