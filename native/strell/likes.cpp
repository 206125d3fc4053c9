// strell_set_like and strell_like_states: validating forwarders with an 8 s timeout.
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"
#include "records/identifier.hpp"
#include "strell/checks.hpp"
#include "strell/commands_internal.hpp"

namespace quorlen::strell {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {
// Passed explicitly to both sends below; the plain requests in the feed and profile commands use
// 30 seconds.
constexpr std::chrono::milliseconds kLikeTimeout = 8s;
// Inclusive: 100 targets are accepted and 101 are refused.
constexpr std::size_t kMaxLikeTargets = 100;
}  // namespace

// All four arguments are decoded before one is checked, so a missing liked is reported ahead of a
// malformed nodeId.
asio::awaitable<app::CommandResult> strell_set_like(const app::CommandContext& context,
                                                    const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(node_id, args.get<std::string>("nodeId"));
  QUORLEN_CO_TRY(post_id, args.get<std::string>("postId"));
  QUORLEN_CO_TRY(space_arg, args.get<std::string>("space"));
  QUORLEN_CO_TRY(liked, args.get<bool>("liked"));
  QUORLEN_CO_TRY(node, records::parse_uuid_identifier(node_id));
  QUORLEN_CO_TRY(post, records::parse_uuid_identifier(post_id));
  QUORLEN_CO_TRY(space, validate_post_space(space_arg));
  std::string path = "/api/strell/likes";
  // Built from the parsed identifiers, so braces or upper case in the arguments do not reach the
  // service.
  std::string body =
      json{{"liked", liked}, {"nodeId", node}, {"postId", post}, {"space", space}}.dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, auth::Method::put,
                                                             std::move(path), std::move(body),
                                                             kLikeTimeout));
  co_return auth::read_json_response(reply);
}

// An empty list is not a special case here: it passes the checks and is still sent.
asio::awaitable<app::CommandResult> strell_like_states(const app::CommandContext& context,
                                                       const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(posts, args.get<std::vector<records::StrellLikeTargetInput>>("posts"));
  // The count is checked before any element, so an oversized batch is refused whatever it
  // holds.
  if (posts.size() > kMaxLikeTargets) co_return fail(kTooManyPosts);
  // Starts as an array on purpose. A default json value is null, so an empty list would go out as
  // {"posts":null} and not {"posts":[]}.
  json targets = json::array();
  for (const auto& input : posts) {
    // The first bad target ends the command, and nothing is sent for the good ones before it.
    // Order and duplicates are kept as given.
    QUORLEN_CO_TRY(target, validate_like_target(input));
    targets.push_back(
        json{{"nodeId", target.nodeId}, {"postId", target.postId}, {"space", target.space}});
  }
  std::string path = "/api/strell/likes/query";
  std::string body = json{{"posts", std::move(targets)}}.dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, auth::Method::post,
                                                             std::move(path), std::move(body),
                                                             kLikeTimeout));
  co_return auth::read_json_response(reply);
}

}  // namespace quorlen::strell
