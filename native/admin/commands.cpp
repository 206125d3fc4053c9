#include "admin/commands.hpp"

namespace quorlen::admin {

void register_commands(app::CommandTable& /*table*/) {}

}  // namespace quorlen::admin
