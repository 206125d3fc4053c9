#include "auth/senders.hpp"

#include "auth/auth_client.hpp"

namespace quorlen::auth {

asio::awaitable<Result<HttpReply>> send_authorized(const app::CommandContext& context,
                                                   ServiceRequest) {
  if (!context.client().signed_in()) co_return fail(kAuthRequired);
  co_return fail(kAuthUnreachable);
}

asio::awaitable<Result<HttpReply>> send_authorized_json(const app::CommandContext& context,
                                                        Method, std::string, std::string,
                                                        std::chrono::milliseconds) {
  if (!context.client().signed_in()) co_return fail(kAuthRequired);
  co_return fail(kServiceUnreachable);
}

}  // namespace quorlen::auth
