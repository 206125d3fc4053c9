#include "dovrin/commands.hpp"

namespace quorlen::dovrin {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::dovrin
