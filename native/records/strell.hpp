/*
 * Holds the shapes that feed and profile data take between JSON and C++. Each struct lists its
 * keys beside the members they fill, and the choice of required, optional or defaulted in that
 * list decides what happens when a key is left out.
 */
#pragma once
// Records of the Strell feed and profile commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/decode.hpp"

namespace quorlen::records {

struct StrellLikeTargetInput {
  // Plain text; the record itself does not check that it is an identifier.
  std::string nodeId;
  std::string postId;
  std::string space;
  static constexpr std::string_view kRecordName = "StrellLikeTargetInput";
  static constexpr auto fields() {
    return std::tuple{required("nodeId", &StrellLikeTargetInput::nodeId),
                      required("postId", &StrellLikeTargetInput::postId),
                      required("space", &StrellLikeTargetInput::space)};
  }
};

struct StrellNodesResponse {
  std::vector<std::string> nodeIds;
  static constexpr std::string_view kRecordName = "StrellNodesResponse";
  static constexpr auto fields() {
    return std::tuple{required("nodeIds", &StrellNodesResponse::nodeIds)};
  }
};

struct ProfileCommitInput {
  std::optional<std::string> avatarFileId;
  std::optional<std::string> avatarMimeType;
  // Required although both avatar texts are optional, so a commit without an avatar still has to
  // send a number here.
  std::uint64_t avatarSize{};
  std::optional<std::string> bannerFileId;
  std::optional<std::string> bannerMimeType;
  std::uint64_t bannerSize{};
  std::string profileFileId;
  std::uint64_t profileSize{};
  static constexpr std::string_view kRecordName = "ProfileCommitInput";
  // The two picture sizes differ: bannerSize falls back to 0 when its key is absent, while a
  // missing avatarSize fails the decode.
  static constexpr auto fields() {
    return std::tuple{optional("avatarFileId", &ProfileCommitInput::avatarFileId),
                      optional("avatarMimeType", &ProfileCommitInput::avatarMimeType),
                      required("avatarSize", &ProfileCommitInput::avatarSize),
                      optional("bannerFileId", &ProfileCommitInput::bannerFileId),
                      optional("bannerMimeType", &ProfileCommitInput::bannerMimeType),
                      defaulted("bannerSize", &ProfileCommitInput::bannerSize, std::uint64_t{0}),
                      required("profileFileId", &ProfileCommitInput::profileFileId),
                      required("profileSize", &ProfileCommitInput::profileSize)};
  }
};

}  // namespace quorlen::records
