#include "strell/commands.hpp"

namespace quorlen::strell {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::strell
