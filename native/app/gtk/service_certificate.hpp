#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace quorlen::shell {

// Builds that name an extra certificate authority (the local development build, whose
// service double signs with its own CA) reach the service from the page too: WebKit does
// not use that CA for the page's own connections, the live socket among them. The
// service's certificate is fetched once, verified against exactly that CA, and only that
// certificate is allowed, for only that host. Builds without an extra CA do nothing.
void allow_verified_service_certificate(WebKitWebContext* context, std::string_view service_base,
                                        const std::string& extra_ca_file);

}  // namespace quorlen::shell
