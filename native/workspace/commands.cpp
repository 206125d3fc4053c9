#include "workspace/commands.hpp"

#include "workspace/library_commands.hpp"

namespace quorlen::workspace {

void register_commands(app::CommandTable& table) {
  // Workspaces
  table.add("list_workspaces", &list_workspaces);
  table.add("open_workspace", &open_workspace);
  table.add("create_workspace", &create_workspace);
  table.add("delete_workspace", &delete_workspace);
}

}  // namespace quorlen::workspace
