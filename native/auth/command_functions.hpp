#pragma once
// The eleven command tasks, registered together in commands.cpp.
#include <asio.hpp>
#include <string_view>

#include "app/command_context.hpp"
#include "app/invocation.hpp"

namespace quorlen::auth {

using app::CommandContext;
using app::CommandResult;
using app::Payload;

asio::awaitable<CommandResult> auth_register(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_login(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_seed_login(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_me(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_logout(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_presence(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_issue_seed(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_sessions(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_terminate_session(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_change_username(const CommandContext&, const Payload&);
asio::awaitable<CommandResult> auth_change_password(const CommandContext&, const Payload&);

// The page's copy of a secret argument (a password, a phrase) is wiped once the command
// has taken its own; nothing reads the arguments after the command.
void wipe_argument(const Payload& payload, std::string_view key);

// "The session identifier is invalid." unless exactly 43 bytes of A-Z a-z 0-9 - _.
bool is_session_id(std::string_view id);

}  // namespace quorlen::auth
