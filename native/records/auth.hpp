/*
 * Describes small replies as plain structs for the decoder to fill. In `fields()` each struct
 * pairs its JSON keys with its members; Decoder matches object keys by name or array elements by
 * position, then returns the filled struct or an error text. Tuple order is therefore the array
 * layout.
 */
#pragma once
// Response records shared by several features.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/decode.hpp"

namespace quorlen::records {

struct OkResponse {
  bool ok{};
  static constexpr std::string_view kRecordName = "OkResponse";
  static constexpr auto fields() { return std::tuple{required("ok", &OkResponse::ok)}; }
};

struct ErrorResponse {
  std::string error;
  static constexpr std::string_view kRecordName = "ErrorResponse";
  static constexpr auto fields() { return std::tuple{required("error", &ErrorResponse::error)}; }
};

struct AuthUser {
  std::int64_t createdAt{};
  std::string id;
  std::string role;
  // An absent key leaves this false, but an explicit null is refused as not a boolean. The
  // fallback helps objects only: a three-element array still fails at `username`, the required
  // field after it.
  bool seedIssued{};
  std::string username;
  static constexpr std::string_view kRecordName = "AuthUser";
  static constexpr auto fields() {
    return std::tuple{required("createdAt", &AuthUser::createdAt), required("id", &AuthUser::id),
                      required("role", &AuthUser::role),
                      defaulted("seedIssued", &AuthUser::seedIssued, false),
                      required("username", &AuthUser::username)};
  }
};

struct UserResponse {
  // Errors of the nested record pass up unchanged, so a user without an id reports "missing field
  // `id`" and does not mention `user`.
  AuthUser user;
  static constexpr std::string_view kRecordName = "UserResponse";
  static constexpr auto fields() { return std::tuple{required("user", &UserResponse::user)}; }
};

struct DesktopAuthResponse {
  std::string sessionToken;
  AuthUser user;
  static constexpr std::string_view kRecordName = "DesktopAuthResponse";
  static constexpr auto fields() {
    return std::tuple{required("sessionToken", &DesktopAuthResponse::sessionToken),
                      required("user", &DesktopAuthResponse::user)};
  }
};

struct SeedResponse {
  std::string seedPhrase;
  static constexpr std::string_view kRecordName = "SeedResponse";
  static constexpr auto fields() {
    return std::tuple{required("seedPhrase", &SeedResponse::seedPhrase)};
  }
};

}  // namespace quorlen::records
