// The HTTP client under a burst: connections stay within the caps, the rest wait their
// turn, and every request reaches the host once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/curl_client.hpp"

namespace quorlen::auth {
namespace {

// A plain HTTP host on loopback that answers each request after a pause, one request per
// connection, and counts the requests it holds at once: from the request read to just before
// its reply is written, so a client can only start another one on that connection's place
// after it was counted out.
class SlowHost {
 public:
  explicit SlowHost(std::chrono::milliseconds pause) : pause_(pause) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 512);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~SlowHost() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int most_at_once() const { return most_held_; }
  int requests() const { return requests_; }

 private:
  void accept_all() {
    while (true) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
      ++requests_;
      const int now = ++held_;
      int seen = most_held_.load();
      while (now > seen && !most_held_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(pause_);
      --held_;
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)!::write(fd, reply.data(), reply.size());
    }
    ::close(fd);
  }

  std::chrono::milliseconds pause_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::atomic<int> held_{0};
  std::atomic<int> most_held_{0};
  std::atomic<int> requests_{0};
};

// A host on loopback that takes every connection and never answers; the connections are
// closed when it goes.
class SilentHost {
 public:
  SilentHost() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 512);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
      }
    });
  }
  ~SilentHost() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (const int fd : held_) ::close(fd);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> held_;
};

std::vector<Result<HttpReply>> send_all(CurlHttpClient& client, const std::string& url,
                                        int count) {
  asio::thread_pool pool(2);
  std::vector<std::promise<Result<HttpReply>>> settled(static_cast<std::size_t>(count));
  for (auto& promise : settled) {
    auto run = [&client, url]() {
      HttpRequest request;
      request.url = url;
      return client.send(std::move(request));
    };
    asio::co_spawn(pool, run(), [&promise](std::exception_ptr, Result<HttpReply> r) {
      promise.set_value(std::move(r));
    });
  }
  std::vector<Result<HttpReply>> results;
  for (auto& promise : settled) results.push_back(promise.get_future().get());
  pool.join();
  return results;
}

TEST(CurlHttpClient, BurstWaitsForConnectionsWithinTheCaps) {
  struct Case {
    const char* name;
    long per_host;
    long total;
    int requests;
    std::chrono::milliseconds pause;
    // Shorter than the whole queue takes: waiting for a connection is not connecting.
    std::chrono::milliseconds connect_timeout;
  };
  const Case cases[] = {
      {"per-host cap", 3, 24, 30, std::chrono::milliseconds(60), std::chrono::seconds(10)},
      {"total cap below the per-host one", 8, 2, 12, std::chrono::milliseconds(60),
       std::chrono::seconds(10)},
      {"queue longer than the connect timeout", 2, 24, 12, std::chrono::milliseconds(150),
       std::chrono::milliseconds(400)},
  };
  for (const auto& c : cases) {
    SlowHost host(c.pause);
    CurlClientSettings settings;
    settings.https_only = false;
    settings.max_host_connections = c.per_host;
    settings.max_total_connections = c.total;
    settings.connect_timeout = c.connect_timeout;
    auto built = CurlHttpClient::create(settings);
    ASSERT_TRUE(built) << c.name;
    const auto results = send_all(**built, host.url("/api/auth/me"), c.requests);
    (*built)->shutdown();
    int answered = 0;
    for (const auto& r : results) {
      if (r && r->status == 200 && r->body == "ok") ++answered;
      else if (!r) ADD_FAILURE() << c.name << ": " << r.error();
    }
    EXPECT_EQ(answered, c.requests) << c.name;
    EXPECT_EQ(host.requests(), c.requests) << c.name << ": each request reaches the host once";
    EXPECT_LE(host.most_at_once(), std::min(c.per_host, c.total)) << c.name;
  }
}

TEST(CurlHttpClient, WaitingRequestsHoldNoCurlHandleAndDoNotHoldBackOtherHosts) {
  SilentHost silent;
  SlowHost answering(std::chrono::milliseconds(0));
  CurlClientSettings settings;
  settings.https_only = false;
  settings.max_host_connections = 4;
  settings.max_origin_transfers = 8;
  settings.connect_timeout = std::chrono::seconds(10);
  settings.overall_timeout = std::chrono::seconds(60);
  auto built = CurlHttpClient::create(settings);
  ASSERT_TRUE(built);
  CurlHttpClient& client = **built;

  constexpr int kStuck = 400;
  asio::thread_pool pool(2);
  std::atomic<int> settled{0};
  std::atomic<int> failed{0};
  for (int i = 0; i < kStuck; ++i) {
    auto run = [&client, url = silent.url("/api/auth/me")]() {
      HttpRequest request;
      request.url = url;
      return client.send(std::move(request));
    };
    asio::co_spawn(pool, run(), [&](std::exception_ptr, Result<HttpReply> r) {
      if (!r) ++failed;
      ++settled;
    });
  }
  // Everything is queued once the client's thread has seen it.
  ClientLoad load;
  for (int i = 0; i < 500 && load.in_curl + load.waiting < kStuck; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    load = client.load();
  }
  EXPECT_EQ(load.in_curl, 8u);
  EXPECT_EQ(load.waiting, static_cast<std::size_t>(kStuck - 8));

  // Another host's requests go through while the silent one holds its queue.
  const auto results = send_all(client, answering.url("/api/auth/me"), 10);
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "ok");
  }
  EXPECT_EQ(settled.load(), 0);

  // Shutting down settles the waiting requests too, each once, as failures.
  client.shutdown(std::chrono::milliseconds(0));
  pool.join();
  EXPECT_EQ(settled.load(), kStuck);
  EXPECT_EQ(failed.load(), kStuck);
}

TEST(CurlHttpClient, WaitingCountsAgainstEachRequestsOwnTime) {
  SilentHost silent;
  CurlClientSettings settings;
  settings.https_only = false;
  settings.max_host_connections = 2;
  settings.max_origin_transfers = 2;
  settings.overall_timeout = std::chrono::milliseconds(500);
  auto built = CurlHttpClient::create(settings);
  ASSERT_TRUE(built);
  // Twenty turns of 500 ms if the wait did not count; all of them end at about 500 ms when
  // it does. The bound between is wide so that a loaded machine does not decide.
  const auto started = std::chrono::steady_clock::now();
  const auto results = send_all(**built, silent.url("/api/auth/me"), 40);
  const auto took = std::chrono::steady_clock::now() - started;
  for (const auto& r : results) EXPECT_FALSE(r);
  EXPECT_LT(took, std::chrono::seconds(5));
  (*built)->shutdown();
}

}  // namespace
}  // namespace quorlen::auth
