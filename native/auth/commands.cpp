#include "auth/commands.hpp"

namespace quorlen::auth {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::auth
