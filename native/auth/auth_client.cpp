/*
 * Builds the service client, the transfer client and the session store, and returns the whole only
 * when both HTTP clients have started.
 */
#include "auth/auth_client.hpp"

#include "auth/curl_client.hpp"
#include "auth/http_client.hpp"
#include "auth/session_store.hpp"

namespace quorlen::auth {

// Defined here because the header only forward-declares the held types, and unique_ptr needs them
// complete to delete them.
AuthClient::~AuthClient() = default;

Result<std::unique_ptr<AuthClient>> AuthClient::build(const ClientSettings& settings) {
  std::unique_ptr<AuthClient> client(new AuthClient());
  client->service_base_ = settings.service_base;

  CurlClientSettings service;
  service.overall_timeout = std::chrono::seconds(30);
  service.https_only = true;
  service.extra_ca_file = settings.extra_ca_file;
  auto service_client = CurlHttpClient::create(service);
  if (!service_client) return fail("The secure authentication client could not start.");

  // Starts as a copy, so the extra certificate authority applies here too; only the longer timeout
  // and plain http differ.
  CurlClientSettings transfer = service;
  transfer.overall_timeout = std::chrono::seconds(1'800);
  transfer.https_only = false;
  auto transfer_client = CurlHttpClient::create(transfer);
  if (!transfer_client) return fail("The Dovrin transfer client could not start.");

  client->service_client_ = std::move(*service_client);
  client->transfer_client_ = std::move(*transfer_client);
  client->session_store_ = std::make_unique<SessionStore>();
  return client;
}

}  // namespace quorlen::auth
