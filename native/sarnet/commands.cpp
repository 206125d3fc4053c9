/*
 * Gathers the three groups of space commands into the one table passed in.
 */
#include "sarnet/commands.hpp"

#include "sarnet/command_groups.hpp"

namespace quorlen::sarnet {

void register_commands(app::CommandTable& table) {
  register_space_commands(table);
  register_invite_and_tier_commands(table);
  register_room_commands(table);
}

}  // namespace quorlen::sarnet
