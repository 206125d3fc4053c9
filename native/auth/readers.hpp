#pragma once
// Reading a service reply: 2xx bodies decode as the expected type, every other status
// becomes one sentence (the service's own `error` text where it sent one).
#include <nlohmann/json.hpp>
#include <string>

#include "app/answer.hpp"
#include "app/memory_return.hpp"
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

// Bodies from this size on are parsed into enough small blocks that the command hands the
// freed memory back once it has settled.
inline constexpr std::size_t kLargeReplyBody = std::size_t{1} << 20;

template <class T>
Result<T> read_json_response_as(const HttpReply& reply) {
  if (reply.status < 200 || reply.status > 299) return fail(map_auth_service_status(reply));
  if (reply.body.size() >= kLargeReplyBody) app::note_large_reply();
  auto decoded = records::decode_reply<T>(reply.body);
  if (!decoded) return fail(kInvalidResponse);
  return std::move(*decoded);
}

// The free JSON instance: the reply's value, handed to the page as the text written from
// it here, so the parsed value is freed inside the command and never copied on its way out.
// nlohmann's object keeps its keys in ascending byte order, so writing it out again sorts
// every object.
inline Result<nlohmann::json> read_json_response(const HttpReply& reply) {
  auto value = read_json_response_as<nlohmann::json>(reply);
  if (!value) return fail(std::move(value).error());
  return app::written_json(value->dump());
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
