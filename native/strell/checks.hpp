#pragma once
// Argument checks of the Strell feed and profile commands.
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"
#include "records/strell.hpp"

namespace quorlen::strell {

inline constexpr const char* kInvalidSpace = "The Strell post space is invalid.";
inline constexpr const char* kTooManyPosts = "Too many Strell posts were requested.";
inline constexpr const char* kInvalidLookup = "The public profile lookup is invalid.";
inline constexpr const char* kInvalidReservation = "Profile storage reservation is invalid.";
inline constexpr const char* kInvalidPayload = "Profile payload is invalid.";

// Exactly "public" or "private", case-sensitive and untrimmed.
Result<std::string> validate_post_space(std::string_view space);

struct StrellLikeTarget {
  std::string nodeId;
  std::string postId;
  std::string space;
};

// Node identifier, then post identifier, then space; both identifiers canonical.
Result<StrellLikeTarget> validate_like_target(const records::StrellLikeTargetInput& input);

// 3 to 32 bytes of a-z, 0-9 and "_", beginning and ending with a letter or digit.
bool is_valid_profile_name(std::string_view name);

// The rules of a profile commit, in their order; the first broken one fails.
bool is_valid_profile_payload(const records::ProfileCommitInput& input);

inline constexpr std::uint64_t kMaxAvatarBytes = 4'194'304;
inline constexpr std::uint64_t kMaxBannerBytes = 8'388'608;
inline constexpr std::uint64_t kMaxProfileBytes = 32'768;
inline constexpr std::uint64_t kMaxProfileReservation =
    kMaxAvatarBytes + kMaxBannerBytes + kMaxProfileBytes;

}  // namespace quorlen::strell
