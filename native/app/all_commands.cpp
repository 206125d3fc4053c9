/*
 * Builds the application's command table by passing one table through the register_commands
 * function of each module in turn. A further module needs both its header and a call here, or its
 * commands stay out of the table.
 */
#include "admin/commands.hpp"
#include "app/dispatcher.hpp"
#include "audio_output/commands.hpp"
#include "auth/commands.hpp"
#include "calls/commands.hpp"
#include "dovrin/commands.hpp"
#include "pelta/commands.hpp"
#include "sarnet/commands.hpp"
#include "strell/commands.hpp"
#include "tamsel/commands.hpp"
#include "workspace/commands.hpp"

namespace quorlen::app {

CommandTable build_command_table() {
  CommandTable table;
  auth::register_commands(table);
  workspace::register_commands(table);
  pelta::register_commands(table);
  sarnet::register_commands(table);
  dovrin::register_commands(table);
  strell::register_commands(table);
  tamsel::register_commands(table);
  admin::register_commands(table);
  calls::register_commands(table);
  audio_output::register_commands(table);
  return table;
}

}  // namespace quorlen::app
