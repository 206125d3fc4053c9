/*
 * Binds the Strell and profile command names to their handlers, which are declared in
 * commands_internal.hpp and defined in several source files, so a new command needs a declaration,
 * a definition and a line here.
 */
#include "strell/commands.hpp"

#include "strell/commands_internal.hpp"

namespace quorlen::strell {

// Fills the table it is given and keeps no reference to it.
void register_commands(app::CommandTable& table) {
  table.add("strell_set_like", &strell_set_like);
  table.add("strell_like_states", &strell_like_states);
  table.add("strell_bootstrap", &strell_bootstrap);
  table.add("strell_node_ids", &strell_node_ids);
  table.add("strell_public_storage", &strell_public_storage);
  table.add("strell_public_reserve", &strell_public_reserve);
  table.add("strell_public_renew", &strell_public_renew);
  table.add("strell_public_commit", &strell_public_commit);
  table.add("strell_public_cancel", &strell_public_cancel);
  table.add("strell_public_release", &strell_public_release);
  table.add("profile_get", &profile_get);
  table.add("profile_directory", &profile_directory);
  table.add("profile_reserve", &profile_reserve);
  table.add("profile_commit", &profile_commit);
  table.add("profile_cancel", &profile_cancel);
}

}  // namespace quorlen::strell
