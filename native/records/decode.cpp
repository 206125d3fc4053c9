#include "records/decode.hpp"

#include <set>

namespace quorlen::records {

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float: {
      std::string text = value.dump();
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

namespace {
struct DuplicateKey {};
}  // namespace

std::optional<json> parse_reply_body(std::string_view body) {
  std::vector<std::set<std::string>> keys;
  json::parser_callback_t check = [&keys](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.back().insert(parsed.get<std::string>()).second) throw DuplicateKey{};
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(body.begin(), body.end(), check, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    return value;
  } catch (const DuplicateKey&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<json> parse_free_reply_body(std::string_view body) {
  json value = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quorlen::records
