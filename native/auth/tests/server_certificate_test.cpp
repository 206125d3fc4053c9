/*
 * Checks how the service's own certificate is fetched and verified against a chosen CA file. Each
 * certificate test that needs a server starts a real TLS listener on loopback, on its own thread,
 * and points the fetch at its address. The result is either the server's certificate as PEM or an
 * error with a fixed opening, whether the connection or the verification failed. The host parsing
 * is tested separately, without a network.
 */
#include "auth/server_certificate.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace quorlen::auth {
namespace {

// Set by the build; the directory must hold server.pem, server.key and ca.pem.
const std::string kCertDir = QUORLEN_TEST_CERT_DIR;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The PEM body without its armour and line breaks, for comparing two encodings.
std::string pem_body(const std::string& pem) {
  std::string out;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("-----")) {
      // Stops after the first certificate, so a file holding a whole chain is compared by its
      // first entry only.
      if (line.starts_with("-----END")) break;
      continue;
    }
    for (char c : line)
      if (c != '\r' && c != ' ') out += c;
  }
  return out;
}

// A one-connection TLS server on loopback with the double's certificate.
class TlsServer {
 public:
  // The thread starts last because serve_one uses the context and the listening socket at once.
  // Listening has begun by then, so a client that connects before accept runs simply waits in the
  // backlog.
  TlsServer() {
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate_chain_file(ctx_.get(), (kCertDir + "/server.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_.get(), (kCertDir + "/server.key").c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve_one(); });
  }
  ~TlsServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown above wakes an accept that no client ever reached; without it this join would
    // never return. It also has to finish before ctx_ is freed, as serve_one uses it.
    thread_.join();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve_one() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, client);
    // A client that rejects the certificate can break off the handshake; then nothing is read or
    // written and only the cleanup runs.
    if (SSL_accept(ssl) == 1) {
      char buffer[4096];
      SSL_read(ssl, buffer, sizeof buffer);
      const std::string reply = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
    // OpenSSL keeps its error queue per thread, and a failed handshake leaves entries in this
    // one's.
    ERR_clear_error();
  }

  struct CtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

TEST(ServiceHost, TakesTheHostOfAnHttpsAddress) {
  // Port and path are dropped, and an IPv6 address loses its brackets.
  const std::pair<const char*, const char*> cases[] = {
      {"https://127.0.0.1:47443", "127.0.0.1"},
      {"https://quorlen.example/api", "quorlen.example"},
      {"https://[::1]:8443", "::1"},
  };
  for (const auto& [base, host] : cases) {
    auto got = service_host(base);
    ASSERT_TRUE(got) << base;
    EXPECT_EQ(*got, host) << base;
  }
}

// Refused are other schemes and an empty host, be it bare, before a port or inside brackets.
TEST(ServiceHost, RefusesWhatIsNotAnHttpsHost) {
  for (const char* base :
       {"http://127.0.0.1", "https://", "https://:443", "https://[]:1", "ftp://x"})
    EXPECT_FALSE(service_host(base)) << base;
}

TEST(ServerCertificate, AnswersTheServersOwnCertificateWhenTheCaVouchesForIt) {
  TlsServer server;
  auto got = fetch_verified_server_certificate(server.base(), kCertDir + "/ca.pem");
  // The message is evaluated only when the check fails, so error() is not called on a success.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(pem_body(*got), pem_body(read_file(kCertDir + "/server.pem")));
}

TEST(ServerCertificate, GivesNothingForACertificateThatCaDoesNotVouchFor) {
  TlsServer server;
  // The system's public authorities know nothing of the local one.
  auto got = fetch_verified_server_certificate(server.base(), "/etc/ssl/certs/ca-certificates.crt");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("The service certificate could not be verified: "));
}

// Nothing is expected to listen on port 1, so this fails at the connection, yet with the same
// opening as a failed verification.
TEST(ServerCertificate, AnUnreachableServiceGivesAnError) {
  auto got = fetch_verified_server_certificate("https://127.0.0.1:1", kCertDir + "/ca.pem");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("The service certificate could not be verified: "));
}

}  // namespace
}  // namespace quorlen::auth
