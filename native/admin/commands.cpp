/*
 * Fills the command table by passing it to the user action and dashboard registrars.
 */
#include "admin/commands.hpp"

#include "admin/dashboard_commands.hpp"
#include "admin/user_actions.hpp"

namespace quorlen::admin {

void register_commands(app::CommandTable& table) {
  register_user_action_commands(table);
  register_dashboard_commands(table);
}

}  // namespace quorlen::admin
