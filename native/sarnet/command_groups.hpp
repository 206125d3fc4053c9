#pragma once
// The space commands come in three groups, each in its own file.
#include "app/dispatcher.hpp"

namespace quorlen::sarnet {

void register_space_commands(app::CommandTable& table);
void register_invite_and_tier_commands(app::CommandTable& table);
void register_room_commands(app::CommandTable& table);

}  // namespace quorlen::sarnet
