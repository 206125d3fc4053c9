#include "pelta/commands.hpp"

namespace quorlen::pelta {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::pelta
