/*
 * Declares the messaging commands as coroutines with one common signature, together with the task,
 * context and payload names that the local-file commands also use. A command takes both arguments
 * by reference, so the caller must keep them alive until the returned task has finished.
 */
#pragma once
// The fourteen messaging commands: each checks its arguments, sends one authorized
// request under "/api/pelta/" and hands the reply back.
#include <asio.hpp>

#include "app/command_context.hpp"
#include "app/invocation.hpp"

namespace quorlen::pelta {

using CommandTask = asio::awaitable<app::CommandResult>;
using app::CommandContext;
using app::Payload;

CommandTask pelta_inbox(const CommandContext& context, const Payload& payload);
CommandTask pelta_history(const CommandContext& context, const Payload& payload);
CommandTask pelta_bootstrap(const CommandContext& context, const Payload& payload);
CommandTask pelta_live_ticket(const CommandContext& context, const Payload& payload);
// Answers an empty array, with no request sent, when the text cannot be normalised to a user name.
CommandTask pelta_search_users(const CommandContext& context, const Payload& payload);
CommandTask pelta_update_storage(const CommandContext& context, const Payload& payload);
CommandTask pelta_create_delivery(const CommandContext& context, const Payload& payload);
// Answers null on success, as the four receipt commands below do; their errors still reach the
// caller.
CommandTask pelta_acknowledge(const CommandContext& context, const Payload& payload);
CommandTask pelta_mark_read(const CommandContext& context, const Payload& payload);
CommandTask pelta_acknowledge_deletions(const CommandContext& context, const Payload& payload);
CommandTask pelta_acknowledge_conversation_deletions(const CommandContext& context,
                                                     const Payload& payload);
CommandTask pelta_confirm_cleanup(const CommandContext& context, const Payload& payload);
CommandTask pelta_delete_message(const CommandContext& context, const Payload& payload);
CommandTask pelta_delete_conversation(const CommandContext& context, const Payload& payload);

}  // namespace quorlen::pelta
