/*
 * Sends a space command's request through the auth functions and turns the reply into the
 * command's result. The variants differ in whether they carry a JSON body and in whether the
 * caller gets the reply or null. A failed send ends each of them early with its error.
 */
#include "sarnet/relay.hpp"

#include "auth/readers.hpp"

namespace quorlen::sarnet {

using namespace std::chrono_literals;

namespace {
// One limit for requests with and without a body.
constexpr std::chrono::milliseconds kTimeout = 30s;
}

asio::awaitable<app::CommandResult> relay(const app::CommandContext& context, auth::Method method,
                                          std::string path) {
  // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
  auth::ServiceRequest request{kTimeout, method, std::move(path)};
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized(context, std::move(request)));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> relay_json(const app::CommandContext& context,
                                               auth::Method method, std::string path,
                                               const nlohmann::json& body) {
  std::string text = body.dump();
  QUORLEN_CO_TRY(reply, co_await auth::send_authorized_json(context, method, std::move(path),
                                                            std::move(text), kTimeout));
  co_return auth::read_json_response(reply);
}

asio::awaitable<app::CommandResult> relay_for_null(const app::CommandContext& context,
                                                   auth::Method method, std::string path) {
  // Goes through the full relay, so a failure in sending or in reading the reply still reaches the
  // caller; only a successful value is dropped.
  QUORLEN_CO_TRY(value, co_await relay(context, method, std::move(path)));
  (void)value;
  co_return nlohmann::json(nullptr);
}

}  // namespace quorlen::sarnet
