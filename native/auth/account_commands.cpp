// Account changes: both proofs are derived before the signed-in check, then one PATCH on
// the authorized JSON road.
#include "app/args.hpp"
#include "auth/bodies.hpp"
#include "auth/command_functions.hpp"
#include "auth/password_proof.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"

namespace quorlen::auth {

// The username goes into the proof, so a new name needs a new proof of the same password. The
// server gets the proof under the old name and the one under the new name together.
asio::awaitable<CommandResult> auth_change_username(const CommandContext& context,
                                                    const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(current_username, args.get<std::string>("currentUsername"));
  QUORLEN_CO_TRY(new_username, args.get<std::string>("newUsername"));
  QUORLEN_CO_TRY(password, args.get_secret("currentPassword"));
  // Wiped only after `password` holds its own copy.
  wipe_argument(payload, "currentPassword");

  // Must be made before the next statement moves `password` away, as each derivation consumes the
  // secret it is given.
  app::SecretString second_copy(password.str());
  auto proof = co_await password_proof_task(context, current_username, std::move(password), false);
  if (!proof) co_return std::unexpected(proof.error());
  auto new_proof =
      co_await password_proof_task(context, new_username, std::move(second_copy), false);
  if (!new_proof) co_return std::unexpected(new_proof.error());

  auto body = json_body_change_username(new_proof->str(), proof->str(), new_username);
  // The body already holds its own copy of both proofs, so these can go before the request is
  // sent.
  proof->wipe();
  new_proof->wipe();
  auto reply = co_await send_authorized_json(context, Method::patch, "/api/auth/account/username",
                                             std::move(body.mutable_str()));
  if (!reply) co_return std::unexpected(reply.error());
  auto user = read_user_response(*reply);
  if (!user) co_return std::unexpected(user.error());
  co_return records::encode(user->user);
}

// Both proofs use the same username, and only the one for the new password passes true as the last
// argument.
asio::awaitable<CommandResult> auth_change_password(const CommandContext& context,
                                                    const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(username, args.get<std::string>("username"));
  QUORLEN_CO_TRY(current, args.get_secret("currentPassword"));
  // Wiped before the new password is read, so a missing or malformed `newPassword` does not leave
  // this one in the arguments.
  wipe_argument(payload, "currentPassword");
  QUORLEN_CO_TRY(replacement, args.get_secret("newPassword"));
  wipe_argument(payload, "newPassword");

  auto current_proof = co_await password_proof_task(context, username, std::move(current), false);
  if (!current_proof) co_return std::unexpected(current_proof.error());
  auto new_proof = co_await password_proof_task(context, username, std::move(replacement), true);
  if (!new_proof) co_return std::unexpected(new_proof.error());

  auto body = json_body_change_password(current_proof->str(), new_proof->str());
  current_proof->wipe();
  new_proof->wipe();
  auto reply = co_await send_authorized_json(context, Method::patch, "/api/auth/account/password",
                                             std::move(body.mutable_str()));
  if (!reply) co_return std::unexpected(reply.error());
  auto ok = read_ok_response(*reply);
  if (!ok) co_return std::unexpected(ok.error());
  // An unreadable reply has already returned the reader's sentence; this is a readable reply that
  // says no.
  if (!ok->ok) co_return std::unexpected("The password change was rejected.");
  // Success carries no data, so the answer is JSON null.
  co_return nlohmann::json(nullptr);
}

}  // namespace quorlen::auth
