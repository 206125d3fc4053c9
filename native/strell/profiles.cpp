// Profile pointers: lookup, and publishing through a storage reservation.
#include "app/args.hpp"
#include "auth/query.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "records/identifier.hpp"
#include "records/strell.hpp"
#include "strell/checks.hpp"
#include "strell/commands_internal.hpp"

namespace quorlen::strell {

using nlohmann::json;

namespace {
// Inclusive: 50 names are accepted and 51 are refused.
constexpr std::size_t kMaxDirectoryNames = 50;
}

// Takes no arguments; the reply is passed on as free JSON without being matched to a record.
asio::awaitable<app::CommandResult> profile_get(const app::CommandContext& context,
                                                const app::Payload&) {
  auth::ServiceRequest request(std::chrono::seconds(30), auth::Method::get, "/api/profile");
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

// The size limit is tested before any name, and the empty list is answered locally with the same
// outer shape, an object holding profiles.
asio::awaitable<app::CommandResult> profile_directory(const app::CommandContext& context,
                                                      const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(usernames, args.get<std::vector<std::string>>("usernames"));
  if (usernames.size() > kMaxDirectoryNames) co_return fail(kInvalidLookup);
  // An empty lookup needs no service and no sign-in.
  if (usernames.empty()) co_return json{{"profiles", json::array()}};
  std::string path = "/api/profile/directory?";
  // Checks and builds in one pass. A bad name at any position discards the partial path, and no
  // request is made.
  for (std::size_t i = 0; i < usernames.size(); ++i) {
    if (!is_valid_profile_name(usernames[i])) co_return fail(kInvalidLookup);
    // The separator goes before every name but the first: "abc" and "0ab" give
    // "?username=abc&username=0ab". A name listed twice is sent twice.
    if (i > 0) path += '&';
    path += "username=" + auth::escape_query_value(usernames[i]);
  }
  auth::ServiceRequest request(std::chrono::seconds(30), auth::Method::get, std::move(path));
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

// A malformed node identifier is reported before a bad byte count, because it is parsed first.
asio::awaitable<app::CommandResult> profile_reserve(const app::CommandContext& context,
                                                    const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(bytes, args.get<std::uint64_t>("bytes"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  // The upper limit is the sum of the largest avatar, banner and profile: 4194304 + 8388608 +
  // 32768 = 12615680 bytes. That exact amount is still accepted, so a payload with every part at
  // its maximum can be reserved.
  if (bytes == 0 || bytes > kMaxProfileReservation) co_return fail(kInvalidReservation);
  std::string path = "/api/profile/reservations";
  std::string body = json{{"bytes", bytes}, {"nodeId", node}}.dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, auth::Method::post,
                                                             std::move(path), std::move(body)));
  co_return auth::read_json_response(reply);
}

// Closes a reservation identified by its path with the payload in the body. The identifier is
// parsed before the payload rules run, so a malformed one wins over an invalid payload. The sizes
// are not compared with the reserved bytes here.
asio::awaitable<app::CommandResult> profile_commit(const app::CommandContext& context,
                                                   const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(input, args.get<records::ProfileCommitInput>("input"));
  QUORLEN_CO_TRY(reservation, records::parse_uuid_identifier(reservation_id));
  if (!is_valid_profile_payload(input)) co_return fail(kInvalidPayload);
  std::string path = "/api/profile/reservations/" + reservation;
  // The whole record is encoded as decoded; the checks above neither trim nor normalize it.
  std::string body = records::encode(input).dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, auth::Method::patch,
                                                             std::move(path), std::move(body)));
  co_return auth::read_json_response(reply);
}

// Sends a DELETE for the reservation and answers null when it worked.
asio::awaitable<app::CommandResult> profile_cancel(const app::CommandContext& context,
                                                   const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(reservation_id, args.get<std::string>("reservationId"));
  QUORLEN_CO_TRY(reservation, records::parse_uuid_identifier(reservation_id));
  auth::ServiceRequest request(std::chrono::seconds(30), auth::Method::del, "/api/profile/reservations/" + reservation);
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  // The reply is read only for its failure: an error still ends the command, while the value
  // itself is dropped.
  QUORLEN_CO_TRY(ignored, auth::read_json_response(reply));
  (void)ignored;
  // Becomes a JSON null in the command's result.
  co_return nullptr;
}

}  // namespace quorlen::strell
