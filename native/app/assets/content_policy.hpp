#pragma once
// The page's content-security policy. It reaches the web view as the header of every HTML
// response, with the embedded scripts' hashes admitted in "script-src".
#include <span>
#include <string>
#include <string_view>

namespace quorlen::app::assets {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' customprotocol: asset:; "
    // ws://127.0.0.1: a call's raw media crosses to the shell on loopback sockets.
    "connect-src ipc: http://ipc.localhost http://localhost:1420 ws://localhost:1420 http: https: "
    "wss: ws://127.0.0.1:*; "
    "img-src 'self' asset: http://asset.localhost data: blob: http: https:; "
    "media-src asset: http://asset.localhost blob: http: https:; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; "
    "script-src 'self'";

// The policy with every hash appended to "script-src", after its own sources.
std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> hashes);

}  // namespace quorlen::app::assets
