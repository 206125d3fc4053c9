/*
 * Each record here pairs plain members with a static table that ties a JSON key to a member, and
 * the decoder works from that table. Every key in these tables is required.
 */
#pragma once
// Records of Pelta messaging: the delivery input, archive entries and the user search reply.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

// Identifiers and storage are plain strings, so decoding alone does not show that they are well
// formed.
struct PeltaDeliveryInput {
  std::string id;
  std::string nodeId;
  std::string preview;
  std::string recipientUsername;
  std::uint64_t sizeBytes{};
  std::string storage;
  static constexpr std::string_view kRecordName = "PeltaDeliveryInput";
  static constexpr auto fields() {
    return std::tuple{required("id", &PeltaDeliveryInput::id),
                      required("nodeId", &PeltaDeliveryInput::nodeId),
                      required("preview", &PeltaDeliveryInput::preview),
                      required("recipientUsername", &PeltaDeliveryInput::recipientUsername),
                      required("sizeBytes", &PeltaDeliveryInput::sizeBytes),
                      required("storage", &PeltaDeliveryInput::storage)};
  }
};

struct PeltaArchiveEntry {
  std::string dateLabel;
  std::string key;
  std::string name;
  bool ready{};
  std::uint64_t size{};
  static constexpr std::string_view kRecordName = "PeltaArchiveEntry";
  // The array form goes by position: ["d","k","n",true,5] sets ready to true and size to 5, so
  // moving an entry changes what such an array means.
  static constexpr auto fields() {
    return std::tuple{required("dateLabel", &PeltaArchiveEntry::dateLabel),
                      required("key", &PeltaArchiveEntry::key),
                      required("name", &PeltaArchiveEntry::name),
                      required("ready", &PeltaArchiveEntry::ready),
                      required("size", &PeltaArchiveEntry::size)};
  }
};

struct PeltaUsersResponse {
  // The elements stay raw JSON; only the list around them is typed.
  std::vector<nlohmann::json> users;
  static constexpr std::string_view kRecordName = "PeltaUsersResponse";
  static constexpr auto fields() {
    return std::tuple{required("users", &PeltaUsersResponse::users)};
  }
};

}  // namespace quorlen::records
