/*
 * Compares the arguments of the card commands with fixed limits and returns the sentence of the
 * first broken rule, or an empty success. Nothing is stored or altered. Lengths are counted in
 * scalar values, so 256 two-byte letters still fit a limit of 256.
 */
#include "tamsel/card_checks.hpp"

#include "tamsel/hex_identifier.hpp"
#include "text/unicode.hpp"

namespace quorlen::tamsel {
namespace {

bool at_most(std::string_view text, std::size_t limit) { return text::scalar_count(text) <= limit; }

// Text made only of blanks fails however short it is; padding around real text passes but counts
// towards the limit.
bool filled_at_most(std::string_view text, std::size_t limit) {
  return !text::is_blank(text) && at_most(text, limit);
}

}  // namespace

Result<void> validate_tamsel_card_fields(const records::TamselCardInput& card) {
  // The theme is free: the service groups cards by whatever name the user gives.
  const bool valid = filled_at_most(card.german, 256) && filled_at_most(card.translation, 512) &&
                     at_most(card.article, 64) && at_most(card.plural, 256) &&
                     at_most(card.example, 512) && at_most(card.note, 512);
  if (!valid) return fail(kCardFieldsInvalid);
  return {};
}

Result<void> validate_card_query(std::string_view q, std::string_view theme, std::uint32_t offset,
                                 std::uint32_t limit) {
  if (limit < 1 || limit > 100 || offset > 100'000) return fail(kCardPageInvalid);
  if (!at_most(q, 64) || !at_most(theme, 32)) return fail(kCardSearchInvalid);
  return {};
}

Result<void> validate_card_selection(const std::vector<std::string>& card_ids) {
  if (card_ids.empty() || card_ids.size() > 100) return fail(kCardSelectionInvalid);
  // One bad identifier rejects the whole selection.
  for (const auto& id : card_ids)
    if (!validate_hex_identifier(id)) return fail(kCardIdInvalid);
  return {};
}

Result<void> validate_grade_action(std::string_view action) {
  // Compared byte for byte, so "Remember" is refused.
  if (action != "forgot" && action != "remember") return fail(kGradeInvalid);
  return {};
}

}  // namespace quorlen::tamsel
