/*
 * Obtains the service's own certificate by making one verified HTTPS request and reading the chain
 * that curl recorded. service_host checks the address first, so a non-https or hostless one fails
 * before curl is set up. The handle owns the recorded chain, so the certificate text is copied out
 * before the handle is released.
 */
#include "auth/server_certificate.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quorlen::auth {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// The probe must not hold the window back for long when the service is down.
constexpr long kConnectTimeoutMs = 2000;
// Covers the whole request, connecting included, so at most 2 of these 4 seconds go to the
// connection.
constexpr long kTotalTimeoutMs = 4000;

// Reports every byte as taken; a smaller count would make curl abort the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

Result<std::string> service_host(std::string_view base_url) {
  constexpr std::string_view scheme = "https://";
  if (!base_url.starts_with(scheme)) return fail("The service address is not https.");
  std::string_view rest = base_url.substr(scheme.size());
  // Without a path, query or fragment, find_first_of gives npos and everything is kept.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // close == 1 is the empty "[]". Brackets are handled before the port is cut because an IPv6
    // address has colons itself: "[::1]:8443" gives "::1".
    if (close == std::string_view::npos || close == 1)
      return fail("The service address is invalid.");
    return std::string(rest.substr(1, close - 1));
  }
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return fail("The service address is invalid.");
  return std::string(rest);
}

Result<std::string> fetch_verified_server_certificate(std::string_view base_url,
                                                      const std::string& ca_file) {
  // The host is not used further; this is only a check of the address.
  if (auto host = service_host(base_url); !host) return fail(host.error());
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("curl could not be initialised");
  const std::string url = std::string(base_url) + "/";
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO, ca_file.c_str());
  // Drops curl's default certificate directory, which could otherwise add authorities beyond
  // ca_file.
  curl_easy_setopt(easy.get(), CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name.
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  // Must be set before the transfer, or curl keeps no chain to read afterwards.
  curl_easy_setopt(easy.get(), CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK)
    return fail(std::string("The service certificate could not be verified: ") +
                (error[0] != '\0' ? error : curl_easy_strerror(code)));
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
      info->num_of_certs < 1)
    return fail("The service sent no certificate.");
  // The first certificate of the chain is the server's own.
  for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
    const std::string_view line = field->data != nullptr ? field->data : "";
    // "Cert:" is 5 characters; the PEM text follows it.
    if (line.starts_with("Cert:")) return std::string(line.substr(5));
  }
  return fail("The service sent no certificate.");
}

}  // namespace quorlen::auth
