#include "app/args.hpp"

#include "records/json_depth.hpp"

namespace quorlen::app {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Result<nlohmann::json> parse_argument_text(std::string_view command, std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  if (!records::json_depth_within(text))
    return fail("invalid args for command `" + std::string(command) +
                "`: the arguments nest too deeply");
  // A NUL byte is never JSON (not white space, and raw inside a string), but the parser
  // would take it as the end of the text and drop whatever follows.
  auto parsed = text.find('\0') == std::string_view::npos
                    ? nlohmann::json::parse(text, nullptr, false)
                    : nlohmann::json(nlohmann::json::value_t::discarded);
  if (parsed.is_discarded())
    return fail("invalid args for command `" + std::string(command) +
                "`: the arguments are not valid JSON");
  return parsed;
}

}  // namespace quorlen::app
