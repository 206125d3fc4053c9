/*
 * Turns a command body into a byte span, copying only when it is JSON, in which case each number
 * is checked before it is stored.
 */
#include "app/body_bytes.hpp"

#include <nlohmann/json.hpp>

#include "records/json_depth.hpp"

namespace quorlen::app {

std::optional<std::span<const std::uint8_t>> body_bytes(const RawBody& request,
                                                        std::vector<std::uint8_t>& storage) {
  const auto type = request.header("content-type");
  if (!type || !type->starts_with("application/json")) return std::span(request.bytes);
  // A list of byte values nests one level; anything deeper is refused before it is built.
  const std::string_view text(reinterpret_cast<const char*>(request.bytes.data()),
                              request.bytes.size());
  if (!records::json_depth_within(text, 1)) return std::nullopt;
  // Malformed JSON gives a discarded value instead of an exception, and that fails the array test
  // below.
  const auto parsed = nlohmann::json::parse(request.bytes.begin(), request.bytes.end(), nullptr,
                                            /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  storage.clear();
  storage.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_number_unsigned() && !element.is_number_integer()) return std::nullopt;
    // An unsigned number beyond the signed range turns negative here, 18446744073709551615
    // becoming -1, so the range check still refuses it.
    const auto value = element.get<std::int64_t>();
    if (value < 0 || value > 255) return std::nullopt;
    storage.push_back(static_cast<std::uint8_t>(value));
  }
  return std::span<const std::uint8_t>(storage);
}

}  // namespace quorlen::app
