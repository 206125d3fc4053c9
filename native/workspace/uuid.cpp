#include "workspace/uuid.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace quorlen::workspace {

Uuid uuid_v7_from(std::uint64_t unix_millis, const std::array<std::uint8_t, 10>& random) {
  Uuid id{};
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(unix_millis >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) id[6 + i] = random[i];
  id[6] = static_cast<std::uint8_t>(0x70 | (id[6] & 0x0F));
  id[8] = static_cast<std::uint8_t>(0x80 | (id[8] & 0x3F));
  return id;
}

Uuid new_uuid_v7() {
  std::array<std::uint8_t, 10> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("the system random generator failed");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return uuid_v7_from(millis < 0 ? 0 : static_cast<std::uint64_t>(millis), random);
}

std::string format_uuid(const Uuid& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0F]);
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, or the hyphenated form when `hyphens` is set.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphens) {
  Uuid id{};
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int hi = hex_value(text[pos]);
    const int lo = hex_value(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return id;
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

}  // namespace quorlen::workspace
