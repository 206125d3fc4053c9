#include "admin/dashboard_commands.hpp"

#include <optional>
#include <string>

#include "admin/dashboard.hpp"
#include "app/answer.hpp"
#include "app/args.hpp"
#include "auth/readers.hpp"
#include "auth/senders.hpp"

namespace quorlen::admin {
namespace {

// GET the path, "?fresh=1" when forced; a 2xx body goes to `decode`, other statuses to
// their sentence. What the page receives is the writer's text unchanged, never the reply
// itself nor a reparsed copy (which would rewrite the figures' number forms).
template <class Decode>
asio::awaitable<app::CommandResult> fetch_typed(const app::CommandContext& context,
                                                const app::Payload& payload, const char* path,
                                                Decode decode) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(force_refresh, args.get<std::optional<bool>>("forceRefresh"));
  std::string full_path = path;
  if (force_refresh.value_or(false)) full_path += "?fresh=1";
  // Named rather than a temporary inside the co_await: GCC 12 destroys aggregate
  // temporaries of a co_await operand twice.
  auth::ServiceRequest request{std::chrono::seconds(30), auth::Method::get, std::move(full_path)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  if (reply.status < 200 || reply.status > 299) co_return fail(auth::map_auth_service_status(reply));
  std::optional<std::string> written = decode(reply.body);
  if (!written) co_return fail(auth::kInvalidResponse);
  co_return app::written_json(std::move(*written));
}

asio::awaitable<app::CommandResult> dashboard(const app::CommandContext& context,
                                              const app::Payload& payload) {
  co_return co_await fetch_typed(context, payload, "/api/admin/dashboard",
                                 [](std::string_view body) -> std::optional<std::string> {
                                   auto decoded = deserialize_admin_dashboard(body);
                                   if (!decoded) return std::nullopt;
                                   auto written = admin_dashboard_to_json(std::move(*decoded));
                                   if (!written) return std::nullopt;
                                   return std::move(*written);
                                 });
}

asio::awaitable<app::CommandResult> cloudflare(const app::CommandContext& context,
                                               const app::Payload& payload) {
  co_return co_await fetch_typed(context, payload, "/api/admin/cloudflare",
                                 [](std::string_view body) -> std::optional<std::string> {
                                   auto decoded = deserialize_cloudflare_usage_entry(body);
                                   if (!decoded) return std::nullopt;
                                   return cloudflare_usage_to_json(*decoded);
                                 });
}

}  // namespace

void register_dashboard_commands(app::CommandTable& table) {
  table.add("admin_dashboard", dashboard);
  table.add("admin_cloudflare", cloudflare);
}

}  // namespace quorlen::admin
