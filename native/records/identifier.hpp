#pragma once
// The identifier check every service command uses for node, message, delivery, space,
// room, invite, tier, post, reservation and storage-move identifiers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace quorlen::records {

inline constexpr const char* kInvalidIdentifier = "The node identifier is invalid.";

// Accepts 32 hexadecimal digits, the hyphenated 36-character form, that form in braces
// (38 characters) or after the lower-case prefix "urn:uuid:" (45 characters); digits in
// either case, any version, no trimming. Gives the lower-case hyphenated form, or fails
// with kInvalidIdentifier for every reason.
Result<std::string> parse_uuid_identifier(std::string_view text);

// The one parser of the four UUID text forms, shared by every subsystem that reads UUIDs:
// the 16 bytes in text order, or nothing.
using UuidBytes = std::array<std::uint8_t, 16>;
std::optional<UuidBytes> parse_uuid_bytes(std::string_view text);
// Lower-case hyphenated, 36 characters.
std::string format_uuid_bytes(const UuidBytes& id);

// The same check as a yes/no, for callers that keep the text as it was passed in.
bool is_uuid_identifier(std::string_view text);

}  // namespace quorlen::records
