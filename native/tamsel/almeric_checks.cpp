#include "tamsel/almeric_checks.hpp"

#include "tamsel/hex_identifier.hpp"
#include "text/unicode.hpp"

namespace quorlen::tamsel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<void> validate_almeric_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return fail(kAlmericDateInvalid);
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(date[i])) return fail(kAlmericDateInvalid);
  return {};
}

Result<void> validate_almeric_diary(const records::AlmericDiaryInput& diary) {
  if (text::scalar_count(diary.text) > 16'000 || text::scalar_count(diary.mood) > 8)
    return fail(kAlmericDiaryInvalid);
  return {};
}

Result<void> validate_almeric_event(const records::AlmericEventInput& event) {
  if (text::is_blank(event.title) || text::scalar_count(event.title) > 256)
    return fail(kAlmericTitleInvalid);
  if (text::scalar_count(event.description) > 2'000 || text::is_blank(event.eventAt))
    return fail(kAlmericDetailsInvalid);
  // With the reminder off the interval is kept as the page sent it.
  if (event.reminderEnabled &&
      (!event.remindOffsetMin || *event.remindOffsetMin < 1 || *event.remindOffsetMin > 43'200))
    return fail(kAlmericReminderInvalid);
  return {};
}

Result<void> validate_almeric_plans(const std::vector<records::AlmericPlanInput>& plans) {
  if (plans.size() > kMaxPlans) return fail(kAlmericTooManyPlans);
  for (const auto& plan : plans) {
    if (!validate_hex_identifier(plan.id)) return fail(kAlmericIdInvalid);
    if (text::scalar_count(plan.text) > 512) return fail(kAlmericPlanTooLong);
  }
  return {};
}

// nlohmann objects keep their keys in ascending byte order, which is the declaration order
// of these records and sorts every object inside planState as the service expects.
nlohmann::json almeric_diary_input_to_value(const records::AlmericDiaryInput& diary) {
  return records::encode(diary);
}

nlohmann::json almeric_plan_input_to_value(const records::AlmericPlanInput& plan) {
  return records::encode(plan);
}

std::string json_body_almeric_event(const records::AlmericEventInput& event) {
  return records::encode(event).dump();
}

std::string json_body_almeric_save_day(const records::AlmericDayInput& day) {
  return records::encode(day).dump();
}

}  // namespace quorlen::tamsel
