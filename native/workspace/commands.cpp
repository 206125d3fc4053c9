#include "workspace/commands.hpp"

namespace quorlen::workspace {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::workspace
