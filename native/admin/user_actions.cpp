/*
 * Turns four page commands into authorized POST requests on one user's account. The table maps
 * each command name to an instance of run_action, which takes userId from the payload and passes
 * it with its fixed action word to admin_user_action. That function checks the identifier, builds
 * the path, sends the request and hands the reply to the JSON reader.
 */
#include "admin/user_actions.hpp"

#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"

namespace quorlen::admin {
namespace {

bool url_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

template <const char* Action>
asio::awaitable<app::CommandResult> run_action(const app::CommandContext& context,
                                               const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(user_id, args.get<std::string>("userId"));
  co_return co_await admin_user_action(context, user_id, Action);
}

// Named arrays with static storage, because a string literal cannot be the argument for
// run_action's pointer parameter. The text also becomes the last segment of the request path.
constexpr char kBan[] = "ban";
constexpr char kUnban[] = "unban";
constexpr char kErase[] = "erase";
constexpr char kResetSeed[] = "reset-seed";

}  // namespace

Result<std::string> validate_user_id(std::string_view text) {
  if (text.size() != 22) return fail(kUserIdInvalid);
  for (const char c : text)
    if (!url_safe(c)) return fail(kUserIdInvalid);
  return std::string(text);
}

asio::awaitable<app::CommandResult> admin_user_action(const app::CommandContext& context,
                                                      std::string_view user_id,
                                                      std::string_view action) {
  // Checked before the signed-in flag: a bad identifier never costs a credential-store read.
  QUORLEN_CO_TRY(checked, validate_user_id(user_id));
  // The check leaves only letters, digits, - and _ in the identifier, so it goes into the path
  // without escaping and cannot add a segment of its own.
  std::string path = "/api/admin/users/" + checked + "/" + std::string(action);
  // Named rather than a temporary inside the co_await: GCC 12 destroys aggregate
  // temporaries of a co_await operand twice.
  auth::ServiceRequest request{std::chrono::seconds(30), auth::Method::post, std::move(path)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

void register_user_action_commands(app::CommandTable& table) {
  table.add("admin_ban_user", run_action<kBan>);
  table.add("admin_unban_user", run_action<kUnban>);
  table.add("admin_erase_user", run_action<kErase>);
  table.add("admin_reset_user_seed", run_action<kResetSeed>);
}

}  // namespace quorlen::admin
