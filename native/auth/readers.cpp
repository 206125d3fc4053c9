/*
 * Turns service replies into a sign-in record or one error sentence. The sign-in reader checks the
 * status, then parses the body, wipes the raw text and only then decodes the record.
 */
#include "auth/readers.hpp"

#include "app/wipe.hpp"
#include "records/auth.hpp"

namespace quorlen::auth {

std::string map_auth_service_status(const HttpReply& reply) {
  if (reply.status >= 500 && reply.status <= 599) return kServiceUnavailable;
  // A body that does not decode as an error record gives the generic rejection.
  auto error = records::decode_reply<records::ErrorResponse>(reply.body);
  if (!error) return kRequestRejected;
  return error->error;
}

namespace {
// Iterating an object yields its values, so keys stay as they are. get_ref reaches the stored
// string itself, not a copy.
void wipe_strings(nlohmann::json& value) {
  if (value.is_string()) {
    app::wipe_bytes(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& element : value) wipe_strings(element);
  }
}
}  // namespace

Result<records::DesktopAuthResponse> read_desktop_auth_response(HttpReply& reply) {
  if (reply.status < 200 || reply.status > 299) {
    std::string sentence = map_auth_service_status(reply);
    app::wipe_bytes(reply.body);
    return fail(std::move(sentence));
  }
  auto parsed = records::parse_reply_body(reply.body);
  app::wipe_bytes(reply.body);
  if (!parsed) return fail(kInvalidResponse);
  auto decoded = records::decode_reply_body<records::DesktopAuthResponse>(*parsed);
  // Runs before the decode result is tested, so a failed decode clears the strings too.
  wipe_strings(parsed->value);
  if (!decoded) return fail(kInvalidResponse);
  if (decoded->sessionToken.find_first_of("\r\n") != std::string::npos) {
    app::wipe_bytes(decoded->sessionToken);
    return fail(kInvalidResponse);
  }
  return decoded;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::del:
      return "DELETE";
  }
  return "GET";
}

}  // namespace quorlen::auth
