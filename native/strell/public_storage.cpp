// The six public storage reservation commands. The service keeps the allowance and the
// reservations; these only check identifiers and relay.
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "pelta/identifier.hpp"
#include "strell/commands_internal.hpp"

namespace quorlen::strell {

using nlohmann::json;

namespace {
const std::string kReservations = "/api/strell/public-storage/reservations/";

asio::awaitable<app::CommandResult> send_plain(const app::CommandContext& context,
                                               auth::Method method, std::string path) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, {.method = method, .path = std::move(path)}));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> send_json(const app::CommandContext& context,
                                              auth::Method method, std::string path,
                                              const json& body) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path), body.dump()));
  co_return auth::read_json_response(reply);
}
}  // namespace

asio::awaitable<app::CommandResult> strell_public_storage(const app::CommandContext& context,
                                                          const app::Payload&) {
  co_return co_await send_plain(context, auth::Method::get, std::string("/api/strell/public-storage"));
}

asio::awaitable<app::CommandResult> strell_public_reserve(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(bytes, args.get<std::uint64_t>("bytes"));
  QUORLEN_CO_TRY(node, pelta::parse_uuid_identifier(node_id));
  // Bodies are built before the co_await: GCC 12 cannot keep a braced list alive across it.
  const json body{{"bytes", bytes}, {"nodeId", node}};
  co_return co_await send_json(context, auth::Method::post,
                               std::string("/api/strell/public-storage/reservations"), body);
}

asio::awaitable<app::CommandResult> strell_public_renew(const app::CommandContext& context,
                                                        const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(reservation, pelta::parse_uuid_identifier(reservation_id));
  const json body{{"renew", true}};
  co_return co_await send_json(context, auth::Method::patch, kReservations + reservation, body);
}

asio::awaitable<app::CommandResult> strell_public_commit(const app::CommandContext& context,
                                                         const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(post_id, args.get<std::string>("postId"));
  QUORLEN_CO_TRY(reservation, pelta::parse_uuid_identifier(reservation_id));
  QUORLEN_CO_TRY(post, pelta::parse_uuid_identifier(post_id));
  const json body{{"postId", post}};
  co_return co_await send_json(context, auth::Method::patch, kReservations + reservation, body);
}

asio::awaitable<app::CommandResult> strell_public_cancel(const app::CommandContext& context,
                                                         const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(reservation, pelta::parse_uuid_identifier(reservation_id));
  co_return co_await send_plain(context, auth::Method::del, kReservations + reservation);
}

asio::awaitable<app::CommandResult> strell_public_release(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(post_id, args.get<std::string>("postId"));
  QUORLEN_CO_TRY(node, pelta::parse_uuid_identifier(node_id));
  QUORLEN_CO_TRY(post, pelta::parse_uuid_identifier(post_id));
  co_return co_await send_plain(context, auth::Method::del,
                                "/api/strell/public-storage/posts/" + node + "/" + post);
}

}  // namespace quorlen::strell
