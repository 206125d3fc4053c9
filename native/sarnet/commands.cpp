#include "sarnet/commands.hpp"

namespace quorlen::sarnet {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::sarnet
