/*
 * Parses a command call's argument text and wipes it for five listed commands.
 */
#include "app/argument_text.hpp"

#include <array>

#include "app/wipe.hpp"

namespace quorlen::app {

bool carries_secret_arguments(std::string_view command) {
  static constexpr std::array<std::string_view, 5> kSecretCarriers = {
      "auth_register", "auth_login", "auth_seed_login", "auth_change_password",
      "auth_change_username"};
  for (const auto name : kSecretCarriers)
    if (name == command) return true;
  return false;
}

Result<nlohmann::json> parse_call_arguments(std::string_view command, std::string& text) {
  // The result is held instead of returned at once, because the wipe has to wait until the parser
  // has read the text.
  auto parsed = parse_argument_text(command, text);
  if (carries_secret_arguments(command)) wipe_bytes(text);
  return parsed;
}

}  // namespace quorlen::app
