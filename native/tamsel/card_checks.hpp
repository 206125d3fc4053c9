#pragma once
// Checks of the study-card commands, run before any credential-store or network access.
// Limits count Unicode scalar values of the text as received; nothing is trimmed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"
#include "records/tamsel.hpp"

namespace quorlen::tamsel {

inline constexpr const char* kCardFieldsInvalid = "Tamsel card fields are invalid.";
inline constexpr const char* kCardIdInvalid = "The Tamsel card identifier is invalid.";
inline constexpr const char* kCardPageInvalid = "Tamsel card page is invalid.";
inline constexpr const char* kCardSearchInvalid = "Tamsel card search is invalid.";
inline constexpr const char* kCardSelectionInvalid = "The Tamsel card selection is invalid.";
inline constexpr const char* kGradeInvalid = "Tamsel training grade is invalid.";

Result<void> validate_tamsel_card_fields(const records::TamselCardInput& card);

// The page query of the card list: limit 1..100, offset up to 100,000, q up to 64 and
// theme up to 32 characters, checked in that order.
Result<void> validate_card_query(std::string_view q, std::string_view theme, std::uint32_t offset,
                                 std::uint32_t limit);

// 1 to 100 identifiers, each by the card identifier rule; repeats are kept.
Result<void> validate_card_selection(const std::vector<std::string>& card_ids);

// Exactly "forgot" or "remember".
Result<void> validate_grade_action(std::string_view action);

}  // namespace quorlen::tamsel
