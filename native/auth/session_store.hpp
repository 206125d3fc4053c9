#pragma once
// The stored session in the credential store (placeholder until the session work lands).
namespace quorlen::auth {
class SessionStore {};
}  // namespace quorlen::auth
