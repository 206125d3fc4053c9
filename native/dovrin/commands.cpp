/*
 * Fills one command table by calling the three group registrations in turn.
 */
#include "dovrin/commands.hpp"

#include "dovrin/command_groups.hpp"

namespace quorlen::dovrin {

void register_commands(app::CommandTable& table) {
  register_node_commands(table);
  register_quick_test_commands(table);
  register_storage_move_commands(table);
}

}  // namespace quorlen::dovrin
