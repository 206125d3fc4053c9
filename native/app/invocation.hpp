#pragma once
// What the page hands to a command: JSON arguments, or for the chunk commands a raw byte
// body with its request headers.
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorlen::app {

struct RawBody {
  std::vector<std::uint8_t> bytes;
  // Header names are kept in lower case.
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string_view> header(std::string_view lower_case_name) const {
    for (const auto& [name, value] : headers)
      if (name == lower_case_name) return std::string_view(value);
    return std::nullopt;
  }
};

using Payload = std::variant<nlohmann::json, RawBody>;

struct Invocation {
  std::string command;
  Payload payload = nlohmann::json::object();
};

// A command's answer: the JSON value resolves the page's call, the sentence rejects it.
using CommandResult = std::expected<nlohmann::json, std::string>;

// Settles the page's call; called exactly once per dispatched invocation, on a runtime
// worker thread.
using Responder = std::move_only_function<void(CommandResult)>;

}  // namespace quorlen::app
