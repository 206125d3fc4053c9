/*
 * Ties each command name to its task in the table, and holds the helper those tasks use to wipe
 * secret arguments from the payload.
 */
#include "auth/commands.hpp"

#include "app/wipe.hpp"
#include "auth/command_functions.hpp"

namespace quorlen::auth {

// Overwrites the string inside the payload itself. A payload that is not a JSON object, a missing
// key or a value that is not a string is left alone, so callers need not check first.
void wipe_argument(const Payload& payload, std::string_view key) {
  const auto* object = std::get_if<nlohmann::json>(&payload);
  if (object == nullptr || !object->is_object()) return;
  auto it = object->find(key);
  if (it == object->end() || !it->is_string()) return;
  // The payload belongs to this task's frame and is not read after the command body.
  auto& text = const_cast<nlohmann::json&>(*it).get_ref<std::string&>();
  app::wipe_bytes(text);
}

void register_commands(app::CommandTable& table) {
  table.add("auth_register", &auth_register);
  table.add("auth_login", &auth_login);
  table.add("auth_seed_login", &auth_seed_login);
  table.add("auth_me", &auth_me);
  table.add("auth_logout", &auth_logout);
  table.add("auth_presence", &auth_presence);
  table.add("auth_issue_seed", &auth_issue_seed);
  table.add("auth_sessions", &auth_sessions);
  table.add("auth_terminate_session", &auth_terminate_session);
  table.add("auth_change_username", &auth_change_username);
  table.add("auth_change_password", &auth_change_password);
}

}  // namespace quorlen::auth
