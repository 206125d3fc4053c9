#pragma once

#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::auth {

// The host part of an "https://host[:port]" service address, without brackets.
Result<std::string> service_host(std::string_view base_url);

// Connects once to the service address, verifying its certificate against exactly the
// given certificate authority file, and answers the server's own certificate as PEM.
// Any failure to connect or to verify is an error: nothing unverified is ever answered.
Result<std::string> fetch_verified_server_certificate(std::string_view base_url,
                                                      const std::string& ca_file);

}  // namespace quorlen::auth
