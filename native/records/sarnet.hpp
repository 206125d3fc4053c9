#pragma once
// Input records and request bodies of the space commands. The service's replies pass to
// the page unread, so no reply record lives here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

// sarnet_create_space `input`; also the request body, written back as received.
struct SarnetCreateInput {
  std::string description;
  std::string name;
  std::optional<std::string> nodeId;
  std::string storage;
  static constexpr std::string_view kRecordName = "SarnetCreateInput";
  static constexpr auto fields() {
    return std::tuple{required("description", &SarnetCreateInput::description),
                      required("name", &SarnetCreateInput::name),
                      optional("nodeId", &SarnetCreateInput::nodeId),
                      required("storage", &SarnetCreateInput::storage)};
  }
};

// sarnet_update_space `input`; also its request body.
struct SarnetUpdateInput {
  std::string description;
  std::string name;
  static constexpr std::string_view kRecordName = "SarnetUpdateInput";
  static constexpr auto fields() {
    return std::tuple{required("description", &SarnetUpdateInput::description),
                      required("name", &SarnetUpdateInput::name)};
  }
};

struct SarnetJoinBody {
  std::string inviteCode;
  static constexpr std::string_view kRecordName = "SarnetJoinBody";
  static constexpr auto fields() {
    return std::tuple{required("inviteCode", &SarnetJoinBody::inviteCode)};
  }
};

// sarnet_create_invite `input`; also its request body.
struct SarnetInviteInput {
  std::uint32_t expiresInDays{};
  std::uint32_t maxUses{};
  static constexpr std::string_view kRecordName = "SarnetInviteInput";
  static constexpr auto fields() {
    return std::tuple{required("expiresInDays", &SarnetInviteInput::expiresInDays),
                      required("maxUses", &SarnetInviteInput::maxUses)};
  }
};

// sarnet_add_node `input`; also its request body (the node identifier as typed).
struct SarnetNodeInput {
  std::optional<std::string> nodeId;
  std::string storage;
  static constexpr std::string_view kRecordName = "SarnetNodeInput";
  static constexpr auto fields() {
    return std::tuple{optional("nodeId", &SarnetNodeInput::nodeId),
                      required("storage", &SarnetNodeInput::storage)};
  }
};

// The whole new tier order, element texts as the caller passed them.
struct SarnetTierOrderBody {
  std::vector<std::string> tierIds;
  static constexpr std::string_view kRecordName = "SarnetTierOrderBody";
  static constexpr auto fields() {
    return std::tuple{required("tierIds", &SarnetTierOrderBody::tierIds)};
  }
};

struct SarnetRoomBody {
  std::string name;
  static constexpr std::string_view kRecordName = "SarnetRoomBody";
  static constexpr auto fields() { return std::tuple{required("name", &SarnetRoomBody::name)}; }
};

}  // namespace quorlen::records
