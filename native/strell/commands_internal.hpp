/*
 * Declares the command coroutines shared between the files that define them and the one that
 * registers them, so that the public header need not mention them.
 */
#pragma once
// The Strell and profile command tasks, registered in commands.cpp.
#include "app/dispatcher.hpp"

namespace quorlen::strell {

// Gives the handlers one signature, as the command table stores them alike. A definition with
// other parameters would become a separate overload and leave the declared one undefined at link
// time.
#define QUORLEN_STRELL_COMMAND(name)                                          \
  asio::awaitable<app::CommandResult> name(const app::CommandContext& context, \
                                           const app::Payload& payload)
QUORLEN_STRELL_COMMAND(strell_set_like);
QUORLEN_STRELL_COMMAND(strell_like_states);
QUORLEN_STRELL_COMMAND(strell_bootstrap);
QUORLEN_STRELL_COMMAND(strell_node_ids);
QUORLEN_STRELL_COMMAND(strell_public_storage);
QUORLEN_STRELL_COMMAND(strell_public_reserve);
QUORLEN_STRELL_COMMAND(strell_public_renew);
QUORLEN_STRELL_COMMAND(strell_public_commit);
QUORLEN_STRELL_COMMAND(strell_public_cancel);
QUORLEN_STRELL_COMMAND(strell_public_release);
QUORLEN_STRELL_COMMAND(profile_get);
QUORLEN_STRELL_COMMAND(profile_directory);
QUORLEN_STRELL_COMMAND(profile_reserve);
QUORLEN_STRELL_COMMAND(profile_commit);
QUORLEN_STRELL_COMMAND(profile_cancel);
#undef QUORLEN_STRELL_COMMAND

}  // namespace quorlen::strell
