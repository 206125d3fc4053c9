#pragma once
// The libcurl-backed HttpClient. One multi handle per client, driven by the client's own
// io_context thread: curl's socket and timer callbacks become descriptor waits and a
// steady timer there, so a request in flight holds no thread. Each send completes on the
// awaiting coroutine's executor.
#include <chrono>
#include <memory>
#include <string>

#include "app/result.hpp"
#include "auth/http_client.hpp"

namespace quorlen::auth {

struct CurlClientSettings {
  std::string user_agent = "Quorlen/0.1 desktop";
  std::chrono::milliseconds connect_timeout{10'000};
  // Upper bound of every request on this client; a request's own timeout is capped by it.
  std::chrono::milliseconds overall_timeout{30'000};
  bool https_only = true;
  // PEM file of one more trusted certificate authority besides the system store.
  std::string extra_ca_file;
  // Connections open at once to one host, and in all. A burst beyond them waits in curl's
  // queue for a free connection, within each request's own timeout, instead of opening
  // thousands of connections that the host then refuses.
  long max_host_connections = 6;
  long max_total_connections = 24;
  // Requests handed to curl at once per origin (scheme, host, port); the rest wait in the
  // client without curl's per-request buffers. Above the connection cap, so that requests
  // multiplexed on one connection are not held back.
  long max_origin_transfers = 64;
};

// Requests inside curl and waiting for their turn, over all origins.
struct ClientLoad {
  std::size_t in_curl = 0;
  std::size_t waiting = 0;
};

class CurlHttpClient final : public HttpClient {
 public:
  // Fails when curl or the client's thread cannot be set up, or the extra CA file exists
  // but cannot be read.
  static Result<std::unique_ptr<CurlHttpClient>> create(const CurlClientSettings& settings);
  ~CurlHttpClient() override;

  asio::awaitable<Result<HttpReply>> send(HttpRequest request) override;

  // Stops taking requests, lets transfers in flight finish until the deadline, then ends
  // the rest with a failure and joins the client's thread. Safe to call more than once.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2'000));

  // Counted on the client's thread; blocks until it answers.
  ClientLoad load();

  class Impl;

 private:
  explicit CurlHttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorlen::auth
