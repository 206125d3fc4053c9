#pragma once
// The page's argument text of a command call, as the channel receives it.
#include <nlohmann/json.hpp>

#include "app/args.hpp"
#include <string>
#include <string_view>

namespace quorlen::app {

// Whether a command's arguments carry a password or a recovery phrase.
bool carries_secret_arguments(std::string_view command);

// The argument text of a call parsed as its payload, as `parse_argument_text` reads it. For a
// command that carries a secret, the text is wiped afterwards, parsed or not, so the raw copy
// of the secret does not stay behind in freed memory.
Result<nlohmann::json> parse_call_arguments(std::string_view command, std::string& text);

}  // namespace quorlen::app
