// The six public storage reservation commands. The service keeps the allowance and the
// reservations; these only check identifiers and relay.
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "records/identifier.hpp"
#include "strell/commands_internal.hpp"

namespace quorlen::strell {

using nlohmann::json;

namespace {
// Ends in a slash so that an identifier can be appended directly. Creating a reservation uses the
// same path without the slash, written out in strell_public_reserve.
const std::string kReservations = "/api/strell/public-storage/reservations/";

// Every argument of a co_await is a named object: GCC 12 may destroy a temporary created
// inside the co_await expression twice.
asio::awaitable<app::CommandResult> send_plain(const app::CommandContext& context,
                                               auth::Method method, std::string path) {
  // For requests without a body. The path was taken by value, so the coroutine owns it and can
  // move it into the request.
  auth::ServiceRequest request(std::chrono::seconds(30), method, std::move(path));
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

// For requests with a body, which must already be serialized JSON. Path and body are taken by
// value and so live in this coroutine's frame, but context is a reference: callers have to await
// the result while their own context still exists, as the commands below do.
asio::awaitable<app::CommandResult> send_json(const app::CommandContext& context,
                                              auth::Method method, std::string path,
                                              std::string body) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path),
                                                             std::move(body)));
  co_return auth::read_json_response(reply);
}
}  // namespace

// Reads no arguments and returns the service's JSON as it came.
asio::awaitable<app::CommandResult> strell_public_storage(const app::CommandContext& context,
                                                          const app::Payload&) {
  std::string path = "/api/strell/public-storage";
  co_return co_await send_plain(context, auth::Method::get, std::move(path));
}

// The byte count goes out as decoded, zero included. This differs from profile_reserve, which
// enforces its own limits, because the allowance for public storage is kept by the service.
asio::awaitable<app::CommandResult> strell_public_reserve(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(bytes, args.get<std::uint64_t>("bytes"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  std::string path = "/api/strell/public-storage/reservations";
  // Carries the parsed node identifier, not the text the caller passed.
  std::string body = json{{"bytes", bytes}, {"nodeId", node}}.dump();
  co_return co_await send_json(context, auth::Method::post, std::move(path), std::move(body));
}

// Renewing and committing are both a PATCH on the same reservation path; the body alone tells them
// apart, with renew here and postId in strell_public_commit.
asio::awaitable<app::CommandResult> strell_public_renew(const app::CommandContext& context,
                                                        const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(reservation, records::parse_uuid_identifier(reservation_id));
  std::string path = kReservations + reservation;
  // A constant body, so it is written as text and needs no JSON object.
  std::string body = R"({"renew":true})";
  co_return co_await send_json(context, auth::Method::patch, std::move(path), std::move(body));
}

// Both arguments are decoded before either is parsed, so a missing postId is reported ahead of a
// malformed reservationId. The reservation then goes into the path and the post into the body.
asio::awaitable<app::CommandResult> strell_public_commit(const app::CommandContext& context,
                                                         const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(post_id, args.get<std::string>("postId"));
  QUORLEN_CO_TRY(reservation, records::parse_uuid_identifier(reservation_id));
  QUORLEN_CO_TRY(post, records::parse_uuid_identifier(post_id));
  std::string path = kReservations + reservation;
  std::string body = json{{"postId", post}}.dump();
  co_return co_await send_json(context, auth::Method::patch, std::move(path), std::move(body));
}

// Addresses the reservation itself with a DELETE. The service's JSON is returned to the caller,
// whereas profile_cancel drops it and answers null.
asio::awaitable<app::CommandResult> strell_public_cancel(const app::CommandContext& context,
                                                         const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(reservation, records::parse_uuid_identifier(reservation_id));
  std::string path = kReservations + reservation;
  co_return co_await send_plain(context, auth::Method::del, std::move(path));
}

// Works on a post and not on a reservation, so it needs the node and post identifiers and no
// reservationId.
asio::awaitable<app::CommandResult> strell_public_release(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(post_id, args.get<std::string>("postId"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  QUORLEN_CO_TRY(post, records::parse_uuid_identifier(post_id));
  // The node comes first, then the post. Both are the same type, so swapping them would compile
  // and address something else; both are parsed, as they enter the path unescaped.
  std::string path = "/api/strell/public-storage/posts/" + node + "/" + post;
  co_return co_await send_plain(context, auth::Method::del, std::move(path));
}

}  // namespace quorlen::strell
