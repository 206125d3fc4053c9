#pragma once
// The storage-node commands come in groups, each in its own file.
#include "app/dispatcher.hpp"

namespace quorlen::dovrin {

void register_node_commands(app::CommandTable& table);
void register_quick_test_commands(app::CommandTable& table);
void register_storage_move_commands(app::CommandTable& table);

}  // namespace quorlen::dovrin
