/*
 * Declares the coroutines that list, open, create and delete workspaces, each taking the command's
 * context and payload and giving a result or an error.
 */
#pragma once
// The four commands of the workspace library itself.
#include "app/dispatcher.hpp"

namespace quorlen::workspace {

// Reads nothing from the payload.
asio::awaitable<app::CommandResult> list_workspaces(const app::CommandContext& context, const app::Payload& payload);
asio::awaitable<app::CommandResult> open_workspace(const app::CommandContext& context, const app::Payload& payload);
asio::awaitable<app::CommandResult> create_workspace(const app::CommandContext& context, const app::Payload& payload);
asio::awaitable<app::CommandResult> delete_workspace(const app::CommandContext& context, const app::Payload& payload);

}  // namespace quorlen::workspace
