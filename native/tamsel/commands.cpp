#include "tamsel/commands.hpp"

namespace quorlen::tamsel {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::tamsel
