/*
 * Checks the length, then each byte against ASCII ranges, so the locale plays no part.
 */
#include "tamsel/hex_identifier.hpp"

namespace quorlen::tamsel {

bool validate_hex_identifier(std::string_view text) {
  // Both bounds are inclusive; empty text fails here.
  if (text.size() < 8 || text.size() > 32) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

}  // namespace quorlen::tamsel
