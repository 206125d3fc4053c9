#pragma once
// Checks and request bodies of the Almericvesket diary planner, run before any
// credential-store or network access. Limits count Unicode scalar values of the text as
// received; nothing is trimmed or normalized before sending.
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"
#include "records/tamsel.hpp"

namespace quorlen::tamsel {

inline constexpr const char* kAlmericDateInvalid = "The Almericvesket date is invalid.";
inline constexpr const char* kAlmericDiaryInvalid = "Almericvesket diary content is invalid.";
inline constexpr const char* kAlmericTitleInvalid = "Almericvesket event title is invalid.";
inline constexpr const char* kAlmericDetailsInvalid = "Almericvesket event details are invalid.";
inline constexpr const char* kAlmericReminderInvalid = "Almericvesket reminder interval is invalid.";
inline constexpr const char* kAlmericTooManyPlans = "Too many Almericvesket plans.";
inline constexpr const char* kAlmericIdInvalid = "The Almericvesket identifier is invalid.";
inline constexpr const char* kAlmericPlanTooLong = "A Almericvesket plan is too long.";

inline constexpr std::size_t kMaxPlans = 80;

// Four ASCII digits, "-", two digits, "-", two digits; ranges are the service's concern.
Result<void> validate_almeric_date(std::string_view date);
Result<void> validate_almeric_diary(const records::AlmericDiaryInput& diary);
Result<void> validate_almeric_event(const records::AlmericEventInput& event);
Result<void> validate_almeric_plans(const std::vector<records::AlmericPlanInput>& plans);

nlohmann::json almeric_diary_input_to_value(const records::AlmericDiaryInput& diary);
nlohmann::json almeric_plan_input_to_value(const records::AlmericPlanInput& plan);

std::string json_body_almeric_event(const records::AlmericEventInput& event);
std::string json_body_almeric_save_day(const records::AlmericDayInput& day);

}  // namespace quorlen::tamsel
