#pragma once
// Reading a service reply: 2xx bodies decode as the expected type, every other status
// becomes one sentence (the service's own `error` text where it sent one).
#include <nlohmann/json.hpp>
#include <string>

#include "app/result.hpp"
#include "auth/http.hpp"
#include "records/auth.hpp"
#include "records/decode.hpp"

namespace quorlen::auth {

inline constexpr const char* kInvalidResponse =
    "The authentication service returned an invalid response.";
inline constexpr const char* kServiceUnavailable = "The authentication service is unavailable.";
inline constexpr const char* kRequestRejected = "The authentication request was rejected.";

// Any status outside 200..299 to its sentence.
std::string map_auth_service_status(const HttpReply& reply);

template <class T>
Result<T> read_json_response_as(const HttpReply& reply) {
  if (reply.status < 200 || reply.status > 299) return fail(map_auth_service_status(reply));
  auto decoded = records::decode_reply<T>(reply.body);
  if (!decoded) return fail(kInvalidResponse);
  return std::move(*decoded);
}

// The free JSON instance: the reply's value, to be handed to the page. nlohmann's object
// keeps its keys in ascending byte order, so writing it out again sorts every object.
inline Result<nlohmann::json> read_json_response(const HttpReply& reply) {
  return read_json_response_as<nlohmann::json>(reply);
}

inline Result<records::OkResponse> read_ok_response(const HttpReply& reply) {
  return read_json_response_as<records::OkResponse>(reply);
}
inline Result<records::UserResponse> read_user_response(const HttpReply& reply) {
  return read_json_response_as<records::UserResponse>(reply);
}

// The sign-in reply carries a new session token: the raw body and every parsed copy of it
// are wiped here, and a token holding CR or LF (it could never be a header value) makes
// the reply invalid.
Result<records::DesktopAuthResponse> read_desktop_auth_response(HttpReply& reply);

}  // namespace quorlen::auth
