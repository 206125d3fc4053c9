/*
 * Binds the four workspace command names to their handler functions in the caller's table, then
 * hands that same table to the registrars for knowledge objects, canvas documents and canvas
 * media, in that order.
 */
#include "workspace/commands.hpp"

#include "workspace/canvas_document.hpp"
#include "workspace/canvas_media.hpp"
#include "workspace/object_commands.hpp"

#include "workspace/library_commands.hpp"

namespace quorlen::workspace {

void register_commands(app::CommandTable& table) {
  // Workspaces
  table.add("list_workspaces", &list_workspaces);
  table.add("open_workspace", &open_workspace);
  table.add("create_workspace", &create_workspace);
  table.add("delete_workspace", &delete_workspace);
  // Knowledge objects and the canvas
  register_object_commands(table);
  register_canvas_document_commands(table);
  register_canvas_media_commands(table);
}

}  // namespace quorlen::workspace
