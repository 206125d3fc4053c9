/*
 * Fetches the service's certificate and allows it on the web context for the service's host. Each
 * step that fails returns early and leaves the context unchanged.
 */
#include "app/gtk/service_certificate.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <iostream>

#include "app/gtk/gobject_ptr.hpp"
#include "auth/server_certificate.hpp"

namespace quorlen::shell {

void allow_verified_service_certificate(WebKitWebContext* context, std::string_view service_base,
                                        const std::string& extra_ca_file) {
  // The error code keeps the file check from throwing; a path that cannot be examined counts as
  // absent.
  std::error_code ignored;
  if (extra_ca_file.empty() || !std::filesystem::exists(extra_ca_file, ignored)) return;
  // The allowance below is recorded per host, so an address that yields no host ends here, before
  // the fetch.
  auto host = auth::service_host(service_base);
  if (!host) return;
  auto pem = auth::fetch_verified_server_certificate(service_base, extra_ca_file);
  if (!pem) {
    // The page then reaches the service as WebKit alone allows; commands are unaffected.
    std::cerr << "quorlen: " << pem.error() << std::endl;
    return;
  }
  GError* error = nullptr;
  auto certificate =
      GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem->c_str(), -1, &error));
  if (!certificate) {
    std::cerr << "quorlen: the service certificate could not be read: "
              << (error != nullptr ? error->message : "unknown error") << std::endl;
    if (error != nullptr) g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host->c_str());
}

}  // namespace quorlen::shell
