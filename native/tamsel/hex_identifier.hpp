#pragma once
// Card, event and plan identifiers come from the service (or, for plans, from the page) as
// 8 to 32 ASCII hexadecimal digits and are used exactly as received: the rule leaves only
// bytes that need no escaping in a path.
#include <string_view>

namespace quorlen::tamsel {

bool validate_hex_identifier(std::string_view text);

}  // namespace quorlen::tamsel
