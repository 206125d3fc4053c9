#pragma once
// UUIDs as 16 bytes in the standard (text) order: version-7 generation, the lower-case
// hyphenated text form, and the parser of the four usual text forms.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlen::workspace {

using Uuid = std::array<std::uint8_t, 16>;

// A new version-7 UUID: 48 bits of Unix milliseconds, then random bits from the system's
// cryptographic generator. Throws std::runtime_error when the generator fails.
Uuid new_uuid_v7();
// The same layout from given parts; for tests and for callers that own the clock.
Uuid uuid_v7_from(std::uint64_t unix_millis, const std::array<std::uint8_t, 10>& random);

// Lower-case hyphenated, 36 characters.
std::string format_uuid(const Uuid& id);

// Accepts 32 hexadecimal digits, the hyphenated 36-character form, that form in braces
// (38 characters), or that form after the lower-case prefix "urn:uuid:" (45 characters).
// Hexadecimal digits in either case; no trimming; any version.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace quorlen::workspace
