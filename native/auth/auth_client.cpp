#include "auth/auth_client.hpp"

#include "auth/http_client.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

namespace {
// Placeholder until the libcurl client lands: every send fails as a transport failure.
class UnavailableClient final : public HttpClient {
 public:
  asio::awaitable<Result<HttpReply>> send(HttpRequest) override { co_return fail("no client"); }
};
}  // namespace

AuthClient::~AuthClient() = default;

Result<std::unique_ptr<AuthClient>> AuthClient::build(const ClientSettings& settings) {
  std::unique_ptr<AuthClient> client(new AuthClient());
  client->service_base_ = settings.service_base;
  client->service_client_ = std::make_unique<UnavailableClient>();
  client->transfer_client_ = std::make_unique<UnavailableClient>();
  client->session_store_ = std::make_unique<SessionStore>();
  return client;
}

}  // namespace quorlen::auth
