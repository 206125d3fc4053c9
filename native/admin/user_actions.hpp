#pragma once
// Administrator actions on one account: one authorized POST each, the service deciding
// what the signed-in user may do.
#include <asio.hpp>
#include <string>
#include <string_view>

#include "app/command_context.hpp"
#include "app/dispatcher.hpp"
#include "app/invocation.hpp"
#include "app/result.hpp"

namespace quorlen::admin {

inline constexpr const char* kUserIdInvalid = "The user identifier is invalid.";

// 22 bytes of the URL-safe alphabet, copied unchanged.
Result<std::string> validate_user_id(std::string_view text);

asio::awaitable<app::CommandResult> admin_user_action(const app::CommandContext& context,
                                                      std::string_view user_id,
                                                      std::string_view action);

void register_user_action_commands(app::CommandTable& table);

}  // namespace quorlen::admin
