/*
 * Declares the shapes of storage-node inputs and replies as structs with no logic of their own.
 * Each `fields()` tuple drives both directions: Decoder fills the members from a JSON object or a
 * positional array, and `encode` writes them back under the same keys. The member types set the
 * limits, since integer width and sign, optional and raw JSON members decide what is accepted.
 * Renaming a key or reordering a tuple changes the accepted format.
 */
#pragma once
// Records of the storage-node commands: their inputs, the service's typed replies and the
// storage-move upload's answer.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

// The four switches the user sets; also the body of the policy change.
struct NodePolicyInput {
  bool allowDownloads{};
  bool allowUploads{};
  bool chargingOnly{};
  bool wifiOnly{};
  static constexpr std::string_view kRecordName = "NodePolicyInput";
  // All four are required, so a change cannot name just one switch: leaving out the last gives
  // "missing field `wifiOnly`", and null is refused as not a boolean.
  static constexpr auto fields() {
    return std::tuple{required("allowDownloads", &NodePolicyInput::allowDownloads),
                      required("allowUploads", &NodePolicyInput::allowUploads),
                      required("chargingOnly", &NodePolicyInput::chargingOnly),
                      required("wifiOnly", &NodePolicyInput::wifiOnly)};
  }
};

// The policy as the service answers it; `ownerOnly` comes only from the service.
struct NodePolicy {
  bool allowDownloads{};
  bool allowUploads{};
  bool chargingOnly{};
  // Being fourth, it shifts `wifiOnly` to fifth place in array form. Four booleans that fit
  // NodePolicyInput fail here with "invalid length 4, expected struct NodePolicy with 5 elements".
  // The other way round, an object of this shape decodes as NodePolicyInput, with `ownerOnly`
  // skipped as unknown.
  bool ownerOnly{};
  bool wifiOnly{};
  static constexpr std::string_view kRecordName = "NodePolicy";
  static constexpr auto fields() {
    return std::tuple{required("allowDownloads", &NodePolicy::allowDownloads),
                      required("allowUploads", &NodePolicy::allowUploads),
                      required("chargingOnly", &NodePolicy::chargingOnly),
                      required("ownerOnly", &NodePolicy::ownerOnly),
                      required("wifiOnly", &NodePolicy::wifiOnly)};
  }
};

// The split of a node's quota; also the body of the quota change.
struct NodeSpacesInput {
  // Must be written as a plain non-negative integer: -1 gives "invalid value: integer `-1`,
  // expected u64", and 5.0 is refused as a floating point value. Each quota is decoded on its own,
  // without regard to the other.
  std::uint64_t privateQuotaBytes{};
  std::uint64_t publicQuotaBytes{};
  static constexpr std::string_view kRecordName = "NodeSpacesInput";
  static constexpr auto fields() {
    return std::tuple{required("privateQuotaBytes", &NodeSpacesInput::privateQuotaBytes),
                      required("publicQuotaBytes", &NodeSpacesInput::publicQuotaBytes)};
  }
};

struct NodeNameBody {
  std::string name;
  static constexpr std::string_view kRecordName = "NodeNameBody";
  static constexpr auto fields() { return std::tuple{required("name", &NodeNameBody::name)}; }
};

struct NodeNameResponse {
  std::string deviceName;
  static constexpr std::string_view kRecordName = "NodeNameResponse";
  static constexpr auto fields() {
    return std::tuple{required("deviceName", &NodeNameResponse::deviceName)};
  }
};

struct NodePolicyResponse {
  // When the reply is decoded through `decode_reply`, a switch that stands twice inside this
  // nested object is refused as a duplicate field, although the parsed value holds only its last
  // setting.
  NodePolicy policy;
  static constexpr std::string_view kRecordName = "NodePolicyResponse";
  static constexpr auto fields() {
    return std::tuple{required("policy", &NodePolicyResponse::policy)};
  }
};

// `spaces` is any JSON value, null included; only its presence is required.
struct NodeSpacesResponse {
  // `encode` excludes raw JSON from its optional and container branches, so this value is written
  // back as it stands, whatever its kind.
  nlohmann::json spaces;
  static constexpr std::string_view kRecordName = "NodeSpacesResponse";
  static constexpr auto fields() {
    return std::tuple{required("spaces", &NodeSpacesResponse::spaces)};
  }
};

// One quick-test result, as the page sends it and as the service stores it.
struct NodeQuickTest {
  // Null or an absent key leaves it empty. The bound is that of the type, so 255 decodes and 256
  // gives "invalid value: integer `256`, expected u8".
  std::optional<std::uint8_t> batteryPercent;
  std::optional<bool> charging;
  std::int64_t completedAt{};
  std::uint64_t coordinatorLatencyMs{};
  std::uint64_t diskReadBps{};
  std::uint64_t diskWriteBps{};
  std::uint64_t memoryAvailableBytes{};
  std::uint64_t memoryTotalBytes{};
  // Empty is distinct from a measured 0: `encode` writes null for the first and 0 for the second.
  std::optional<std::uint64_t> networkDownBps;
  std::optional<bool> networkMetered;
  std::string networkType;
  std::optional<std::uint64_t> networkUpBps;
  std::uint64_t storageAvailableBytes{};
  static constexpr std::string_view kRecordName = "NodeQuickTest";
  static constexpr auto fields() {
    // Absent keys are tolerated for `optional` entries in object form only; an array needs all 13
    // elements, with null in the place of an empty one. Describing such a member with `required`
    // would still accept null but refuse a missing key.
    return std::tuple{optional("batteryPercent", &NodeQuickTest::batteryPercent),
                      optional("charging", &NodeQuickTest::charging),
                      required("completedAt", &NodeQuickTest::completedAt),
                      required("coordinatorLatencyMs", &NodeQuickTest::coordinatorLatencyMs),
                      required("diskReadBps", &NodeQuickTest::diskReadBps),
                      required("diskWriteBps", &NodeQuickTest::diskWriteBps),
                      required("memoryAvailableBytes", &NodeQuickTest::memoryAvailableBytes),
                      required("memoryTotalBytes", &NodeQuickTest::memoryTotalBytes),
                      optional("networkDownBps", &NodeQuickTest::networkDownBps),
                      optional("networkMetered", &NodeQuickTest::networkMetered),
                      required("networkType", &NodeQuickTest::networkType),
                      optional("networkUpBps", &NodeQuickTest::networkUpBps),
                      required("storageAvailableBytes", &NodeQuickTest::storageAvailableBytes)};
  }
};

struct NodeTestResponse {
  std::int64_t requestedAt{};
  static constexpr std::string_view kRecordName = "NodeTestResponse";
  static constexpr auto fields() {
    return std::tuple{required("requestedAt", &NodeTestResponse::requestedAt)};
  }
};

// The node list; its elements stay opaque.
struct NodesResponse {
  // Must be an array, though an empty one is fine; null gives "invalid type: null, expected a
  // sequence". Elements of any kind are copied unchecked, so a key repeated inside one is not
  // refused and its last value stands.
  std::vector<nlohmann::json> nodes;
  static constexpr std::string_view kRecordName = "NodesResponse";
  static constexpr auto fields() { return std::tuple{required("nodes", &NodesResponse::nodes)}; }
};

struct StorageMoveBody {
  std::string targetNodeId;
  static constexpr std::string_view kRecordName = "StorageMoveBody";
  static constexpr auto fields() {
    return std::tuple{required("targetNodeId", &StorageMoveBody::targetNodeId)};
  }
};

// One body of a storage move, to be sent straight to a node.
struct DovrinStorageMoveUploadInput {
  std::string bodyBase64;
  // Read as a number by itself; decoding neither unpacks `bodyBase64` nor compares the two.
  std::uint64_t chunkLength{};
  std::string contentType;
  std::string origin;
  std::string path;
  std::string storageMetadata;
  std::string storageMove;
  std::string ticket;
  static constexpr std::string_view kRecordName = "DovrinStorageMoveUploadInput";
  static constexpr auto fields() {
    using R = DovrinStorageMoveUploadInput;
    // Required means present, not filled: an empty string passes for each of the text fields, so
    // code that needs content has to check for it.
    return std::tuple{required("bodyBase64", &R::bodyBase64),
                      required("chunkLength", &R::chunkLength),
                      required("contentType", &R::contentType),
                      required("origin", &R::origin),
                      required("path", &R::path),
                      required("storageMetadata", &R::storageMetadata),
                      required("storageMove", &R::storageMove),
                      required("ticket", &R::ticket)};
  }
};

// A node's answer to an upload: its refusal is an answer, not a failure of the command.
struct StorageMoveUploadResult {
  // `encode` keeps the key even when there is no text, so a success reads
  // `{"error":null,"ok":true,"status":200}`. Decoding accepts null or a missing key alike in
  // object form.
  std::optional<std::string> error;
  bool ok{};
  // Decoding accepts 0 to 65535 and does not tie the number to `ok`; 70000 would be refused as not
  // fitting u16.
  std::uint16_t status{};
  static constexpr std::string_view kRecordName = "StorageMoveUploadResult";
  static constexpr auto fields() {
    return std::tuple{optional("error", &StorageMoveUploadResult::error),
                      required("ok", &StorageMoveUploadResult::ok),
                      required("status", &StorageMoveUploadResult::status)};
  }
};

}  // namespace quorlen::records
