/*
 * Writes the request bodies as JSON text by hand. Each public function passes its fixed keys and
 * the caller's values to write_object, which reserves the buffer, quotes and escapes every key and
 * value through append_json_string, and returns the text as a secret.
 */
#include "auth/bodies.hpp"

#include <initializer_list>
#include <utility>

namespace quorlen::auth {

namespace {

// Appends the value in quotes, escaping quotes, backslashes and control bytes. Bytes from 0x80 up
// pass through unchanged, so UTF-8 text stays as given.
void append_json_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : value) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass for a
    // control byte below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Members in the order given (the callers list them in ascending key order).
app::SecretString write_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::size_t bound = 2;
  for (const auto& [key, value] : members) bound += key.size() + 4 + 6 * value.size() + 1;
  std::string out;
  out.reserve(bound);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    append_json_string(out, value);
  }
  out += '}';
  return app::SecretString(std::move(out));
}

}  // namespace

std::string device_name() { return "Quorlen on linux"; }

app::SecretString json_body_desktop_sign_in(std::string_view device, std::string_view proof,
                                            std::string_view username) {
  return write_object({{"deviceName", device}, {"passwordProof", proof}, {"username", username}});
}

app::SecretString json_body_seed_login(std::string_view device, std::string_view seed_phrase) {
  return write_object({{"deviceName", device}, {"seedPhrase", seed_phrase}});
}

// Takes the new proof first, while json_body_change_password takes the current one first. All are
// string views, so swapped arguments would still compile.
app::SecretString json_body_change_username(std::string_view new_proof, std::string_view proof,
                                            std::string_view username) {
  return write_object(
      {{"newPasswordProof", new_proof}, {"passwordProof", proof}, {"username", username}});
}

app::SecretString json_body_change_password(std::string_view current_proof,
                                            std::string_view new_proof) {
  return write_object({{"currentPasswordProof", current_proof}, {"newPasswordProof", new_proof}});
}

}  // namespace quorlen::auth
