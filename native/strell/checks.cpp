/*
 * Checks arguments before any request is built. The space and like target checks return the
 * accepted value or an error, while the two profile checks give a bare yes or no and leave the
 * message to the calling command. None of them keeps state.
 */
#include "strell/checks.hpp"

#include "records/identifier.hpp"

namespace quorlen::strell {

Result<std::string> validate_post_space(std::string_view space) {
  if (space == "public" || space == "private") return std::string(space);
  return fail(kInvalidSpace);
}

Result<StrellLikeTarget> validate_like_target(const records::StrellLikeTargetInput& input) {
  QUORLEN_TRY(node, records::parse_uuid_identifier(input.nodeId));
  QUORLEN_TRY(post, records::parse_uuid_identifier(input.postId));
  QUORLEN_TRY(space, validate_post_space(input.space));
  return StrellLikeTarget{std::move(node), std::move(post), std::move(space)};
}

namespace {
// Compares plain ASCII ranges, so the locale has no influence and bytes above 127 are refused.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

bool is_valid_profile_name(std::string_view name) {
  // This must come first, because front() and back() on an empty view are undefined.
  if (name.size() < 3 || name.size() > 32) return false;
  if (!is_lower_alnum(name.front()) || !is_lower_alnum(name.back())) return false;
  for (char c : name)
    if (!is_lower_alnum(c) && c != '_') return false;
  return true;
}

bool is_valid_profile_payload(const records::ProfileCommitInput& input) {
  if (input.profileFileId.empty()) return false;
  if (input.profileSize < 1 || input.profileSize > kMaxProfileBytes) return false;
  if (input.avatarSize > kMaxAvatarBytes) return false;
  if (input.bannerSize > kMaxBannerBytes) return false;
  // Only the identifier is required; an avatar without a MIME type passes.
  if (input.avatarSize > 0 && !input.avatarFileId) return false;
  // A banner identifier without a banner is refused, while an avatar identifier without an
  // avatar is forwarded: the service treats the two images differently.
  if (input.bannerSize == 0 && input.bannerFileId) return false;
  if (input.bannerSize > 0 && (!input.bannerFileId || !input.bannerMimeType)) return false;
  return true;
}

}  // namespace quorlen::strell
