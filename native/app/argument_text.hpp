#pragma once
// The page's argument text of a command call, as the channel receives it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorlen::app {

// Whether a command's arguments carry a password or a recovery phrase.
bool carries_secret_arguments(std::string_view command);

// The argument text parsed as the payload: a JSON value, or the empty object when the text
// is empty or not JSON. For a command that carries a secret, the text is wiped afterwards,
// so the raw copy of the secret does not stay behind in freed memory.
nlohmann::json parse_argument_text(std::string_view command, std::string& text);

}  // namespace quorlen::app
