// Failures the HTTPS client reports before or without a server.
#include <gtest/gtest.h>

#include <future>

#include "auth/curl_client.hpp"

namespace quorlen::auth {
namespace {

// Runs one send to its end on a private one-thread pool and blocks the calling thread until the
// result is there.
Result<HttpReply> send_now(CurlHttpClient& client, HttpRequest request) {
  asio::thread_pool pool(1);
  std::promise<Result<HttpReply>> settled;
  // Not a coroutine itself: it returns the awaitable of send. It is mutable so that the captured
  // request can be moved out.
  auto run = [&client, request = std::move(request)]() mutable {
    return client.send(std::move(request));
  };
  asio::co_spawn(pool, run(), [&settled](std::exception_ptr, Result<HttpReply> r) {
    settled.set_value(std::move(r));
  });
  auto result = settled.get_future().get();
  // get() can return while the handler is still inside set_value, so the pool is joined before
  // settled is destroyed.
  pool.join();
  return result;
}

TEST(CurlHttpClient, RefusesBeforeConnecting) {
  auto built = CurlHttpClient::create(CurlClientSettings{});
  ASSERT_TRUE(built);
  CurlHttpClient& client = **built;
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/api/auth/me", {}},            // https only
      {"https://127.0.0.1:1/api/auth/me", {}},           // refused connection
      {"https://127.0.0.1:1/x", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}},
      {"not an address", {}},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.headers = c.headers;
    EXPECT_FALSE(send_now(client, std::move(request))) << c.url;
  }
}

// A send after shutdown has to complete with an error. If it stayed pending, send_now would block
// in get() and the test would hang.
TEST(CurlHttpClient, ShutdownSettlesLaterSends) {
  auto built = CurlHttpClient::create(CurlClientSettings{});
  ASSERT_TRUE(built);
  (*built)->shutdown(std::chrono::milliseconds(0));
  HttpRequest request;
  request.url = "https://127.0.0.1:1/";
  EXPECT_FALSE(send_now(**built, std::move(request)));
}

}  // namespace
}  // namespace quorlen::auth
