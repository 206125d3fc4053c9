#include "pelta/username.hpp"

#include "records/identifier.hpp"
#include "text/unicode.hpp"

namespace quorlen::pelta {

bool is_pelta_username(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

std::optional<std::string> normalize_pelta_username(std::string_view text) {
  // Lower-casing can only shrink a name into the ASCII set, never out of it, so text that
  // is not UTF-8 can never become a valid name.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::string lowered = text::to_lower_full(text::trim_white_space(text));
  if (!is_pelta_username(lowered)) return std::nullopt;
  return lowered;
}

Result<void> check_pelta_message_ids(const std::vector<std::string>& ids,
                                     std::string_view failure_text) {
  if (ids.size() > kMaxListLength) return fail(std::string(failure_text));
  for (const auto& id : ids)
    if (!records::is_uuid_identifier(id)) return fail(std::string(failure_text));
  return {};
}

}  // namespace quorlen::pelta
