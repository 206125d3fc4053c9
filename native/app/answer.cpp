#include "app/answer.hpp"

#include <cstdint>
#include <vector>

namespace quorlen::app {

namespace {

// Marks a binary JSON value as written JSON text. No command answers with binary data of
// its own, so the mark cannot be mistaken.
constexpr std::uint64_t kWrittenJson = 0x514A;

bool is_written_json(const nlohmann::json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kWrittenJson;
}

}  // namespace

nlohmann::json written_json(std::string text) {
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kWrittenJson);
}

nlohmann::json byte_list_json(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> text;
  text.reserve(2 + bytes.size() * 4);
  text.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text.push_back(',');
    const std::uint8_t b = bytes[i];
    if (b >= 100) text.push_back(static_cast<std::uint8_t>('0' + b / 100));
    if (b >= 10) text.push_back(static_cast<std::uint8_t>('0' + b / 10 % 10));
    text.push_back(static_cast<std::uint8_t>('0' + b % 10));
  }
  text.push_back(']');
  return nlohmann::json::binary(std::move(text), kWrittenJson);
}

std::string answer_text(const CommandResult& result) {
  try {
    if (result && is_written_json(*result)) {
      const auto& bytes = result->get_binary();
      std::string text = "{\"ok\":";
      text.append(bytes.begin(), bytes.end());
      text += '}';
      return text;
    }
    // Written around the value, not from a copy of it inside a new object: a copy of a
    // large reply would double its memory for the moment of writing.
    if (result) return "{\"ok\":" + result->dump() + "}";
    return nlohmann::json{{"error", result.error()}}.dump();
  } catch (const nlohmann::json::exception&) {
    return nlohmann::json{{"error", "The command's answer could not be written as JSON."}}.dump();
  }
}

}  // namespace quorlen::app
