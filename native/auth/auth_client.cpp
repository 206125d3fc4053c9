#include "auth/auth_client.hpp"

#include "auth/http_client.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

AuthClient::~AuthClient() = default;

Result<std::unique_ptr<AuthClient>> AuthClient::build(const ClientSettings& settings) {
  std::unique_ptr<AuthClient> client(new AuthClient());
  client->service_base_ = settings.service_base;
  client->service_client_ = std::make_unique<HttpClient>();
  client->transfer_client_ = std::make_unique<HttpClient>();
  client->session_store_ = std::make_unique<SessionStore>();
  return client;
}

}  // namespace quorlen::auth
