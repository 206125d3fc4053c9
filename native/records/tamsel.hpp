/*
 * Describes what the study commands take in, as structs with a table of keys that the decoder
 * follows. The diary types nest: a day holds one diary record and a list of plan records, each
 * with its own table, so a change to an inner record also changes what a day accepts. Events and
 * cards stand alone.
 */
#pragma once
// Input records of the Tamsel study tools: study cards and the Almericvesket diary planner.
// Field order is declaration order, which is also the order of the array form and of the
// keys in the request bodies (ascending byte order).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

// All seven texts are required, so a card with no plural or note still has to carry those keys.
struct TamselCardInput {
  std::string article;
  std::string example;
  std::string german;
  std::string note;
  std::string plural;
  std::string theme;
  std::string translation;
  static constexpr std::string_view kRecordName = "TamselCardInput";
  static constexpr auto fields() {
    return std::tuple{required("article", &TamselCardInput::article),
                      required("example", &TamselCardInput::example),
                      required("german", &TamselCardInput::german),
                      required("note", &TamselCardInput::note),
                      required("plural", &TamselCardInput::plural),
                      required("theme", &TamselCardInput::theme),
                      required("translation", &TamselCardInput::translation)};
  }
};

// Body of the several-cards deletion.
struct TamselCardSelection {
  std::vector<std::string> cardIds;
  static constexpr std::string_view kRecordName = "TamselCardSelection";
  static constexpr auto fields() {
    return std::tuple{required("cardIds", &TamselCardSelection::cardIds)};
  }
};

struct AlmericDiaryInput {
  std::string mood;
  // The page's per-plan state; carried without being looked into.
  json planState;
  std::string text;
  static constexpr std::string_view kRecordName = "AlmericDiaryInput";
  static constexpr auto fields() {
    return std::tuple{required("mood", &AlmericDiaryInput::mood),
                      required("planState", &AlmericDiaryInput::planState),
                      required("text", &AlmericDiaryInput::text)};
  }
};

struct AlmericPlanInput {
  bool accent{};
  // The one key of a plan that may be left out; the other three must be there.
  std::optional<std::string> createdDate;
  std::string id;
  std::string text;
  static constexpr std::string_view kRecordName = "AlmericPlanInput";
  static constexpr auto fields() {
    return std::tuple{required("accent", &AlmericPlanInput::accent),
                      optional("createdDate", &AlmericPlanInput::createdDate),
                      required("id", &AlmericPlanInput::id),
                      required("text", &AlmericPlanInput::text)};
  }
};

struct AlmericDayInput {
  std::string date;
  AlmericDiaryInput diary;
  // The key is required, so a day without plans is given as an empty list and not by leaving the
  // key out.
  std::vector<AlmericPlanInput> plans;
  static constexpr std::string_view kRecordName = "AlmericDayInput";
  static constexpr auto fields() {
    return std::tuple{required("date", &AlmericDayInput::date),
                      required("diary", &AlmericDayInput::diary),
                      required("plans", &AlmericDayInput::plans)};
  }
};

struct AlmericEventInput {
  std::string description;
  std::string eventAt;
  bool notifyAtEventTime{};
  // Empty and 0 are different states: no offset given, against an offset of zero. The type is
  // unsigned, so it cannot hold a negative offset. Nothing in the record ties it to
  // reminderEnabled.
  std::optional<std::uint32_t> remindOffsetMin;
  bool reminderEnabled{};
  std::string title;
  static constexpr std::string_view kRecordName = "AlmericEventInput";
  // remindOffsetMin stands before reminderEnabled because the order goes by bytes: the names part
  // after "remind", and 'O' (0x4F) is lower than 'e' (0x65). Sorting without regard to case would
  // swap them.
  static constexpr auto fields() {
    return std::tuple{required("description", &AlmericEventInput::description),
                      required("eventAt", &AlmericEventInput::eventAt),
                      required("notifyAtEventTime", &AlmericEventInput::notifyAtEventTime),
                      optional("remindOffsetMin", &AlmericEventInput::remindOffsetMin),
                      required("reminderEnabled", &AlmericEventInput::reminderEnabled),
                      required("title", &AlmericEventInput::title)};
  }
};

}  // namespace quorlen::records
