#include "sarnet/relay.hpp"

#include "auth/readers.hpp"

namespace quorlen::sarnet {

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds kTimeout = 30s;
}

asio::awaitable<app::CommandResult> relay(const app::CommandContext& context, auth::Method method,
                                          std::string path) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(
                            context, auth::ServiceRequest{kTimeout, method, std::move(path)}));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> relay_json(const app::CommandContext& context,
                                               auth::Method method, std::string path,
                                               const nlohmann::json& body) {
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path),
                                                            body.dump(), kTimeout));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> relay_for_null(const app::CommandContext& context,
                                                   auth::Method method, std::string path) {
  QUORLEN_CO_TRY(value, co_await relay(context, method, std::move(path)));
  (void)value;
  co_return nlohmann::json(nullptr);
}

}  // namespace quorlen::sarnet
