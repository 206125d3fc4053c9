#include "app/answer.hpp"

#include <cstdint>
#include <vector>

namespace quorlen::app {

namespace {

// Mark binary JSON values as written JSON text or as a byte answer. No command answers with
// binary data otherwise, so the marks cannot be mistaken.
constexpr std::uint64_t kWrittenJson = 0x514A;
constexpr std::uint64_t kRawBytes = 0x5142;

bool has_subtype(const nlohmann::json& value, std::uint64_t subtype) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == subtype;
}

void append_byte_list(std::vector<std::uint8_t>& text, std::span<const std::uint8_t> bytes) {
  text.reserve(text.size() + 2 + bytes.size() * 4);
  text.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text.push_back(',');
    const std::uint8_t b = bytes[i];
    if (b >= 100) text.push_back(static_cast<std::uint8_t>('0' + b / 100));
    if (b >= 10) text.push_back(static_cast<std::uint8_t>('0' + b / 10 % 10));
    text.push_back(static_cast<std::uint8_t>('0' + b % 10));
  }
  text.push_back(']');
}

bool is_written_json(const nlohmann::json& value) { return has_subtype(value, kWrittenJson); }

}  // namespace

nlohmann::json written_json(std::string text) {
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kWrittenJson);
}

nlohmann::json byte_list_json(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> text;
  append_byte_list(text, bytes);
  return nlohmann::json::binary(std::move(text), kWrittenJson);
}

nlohmann::json byte_answer(std::vector<std::uint8_t> bytes) {
  return nlohmann::json::binary(std::move(bytes), kRawBytes);
}

std::vector<std::uint8_t>* answer_bytes(CommandResult& result) {
  if (!result || !has_subtype(*result, kRawBytes)) return nullptr;
  return &result->get_binary();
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
    if (result && has_subtype(*result, kRawBytes)) {
      std::vector<std::uint8_t> text{'{', '"', 'o', 'k', '"', ':'};
      append_byte_list(text, result->get_binary());
      text.push_back('}');
      return std::string(text.begin(), text.end());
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
