#pragma once
// The one shared state of the native side: the service client, the storage-node transfer
// client and the signed-in flag.
#include <atomic>
#include <memory>
#include <string>

#include "app/result.hpp"

namespace quorlen::auth {

class HttpClient;
class SessionStore;

struct ClientSettings {
  // https scheme and host, no trailing "/".
  std::string service_base;
  // Extra certificate authority trusted besides the system store; empty for none.
  std::string extra_ca_file;
};

class AuthClient {
 public:
  // build_api_clients: both clients built and the flag false, or one sentence.
  static Result<std::unique_ptr<AuthClient>> build(const ClientSettings& settings);
  ~AuthClient();

  HttpClient& service_client() { return *service_client_; }
  HttpClient& transfer_client() { return *transfer_client_; }
  SessionStore& session_store() { return *session_store_; }
  const std::string& service_base() const { return service_base_; }

  bool signed_in() const { return signed_in_.load(std::memory_order_acquire); }
  void set_signed_in(bool value) { signed_in_.store(value, std::memory_order_release); }

 private:
  AuthClient() = default;
  std::string service_base_;
  std::unique_ptr<HttpClient> service_client_;
  std::unique_ptr<HttpClient> transfer_client_;
  std::unique_ptr<SessionStore> session_store_;
  std::atomic<bool> signed_in_{false};
};

}  // namespace quorlen::auth
