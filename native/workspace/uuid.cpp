/*
 * Builds version-7 UUIDs from the system clock and OpenSSL's generator, and leaves text conversion
 * to the records helpers.
 */
#include "workspace/uuid.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

#include "records/identifier.hpp"

namespace quorlen::workspace {

Uuid uuid_v7_from(std::uint64_t unix_millis, const std::array<std::uint8_t, 10>& random) {
  Uuid id{};
  // Most significant byte first, so byte order follows time; bits above the low 48 are dropped.
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(unix_millis >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) id[6 + i] = random[i];
  // Must follow the copy: version and variant replace six of the 80 random bits, leaving 74.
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
  // A clock set before 1970 gives 0 instead of wrapping to a huge value.
  return uuid_v7_from(millis < 0 ? 0 : static_cast<std::uint64_t>(millis), random);
}

std::string format_uuid(const Uuid& id) { return records::format_uuid_bytes(id); }

std::optional<Uuid> parse_uuid(std::string_view text) { return records::parse_uuid_bytes(text); }

}  // namespace quorlen::workspace
