#pragma once
// The one rule that turns user or service text into a file or folder name, and the names
// built with it: chat files, chat folders and video cache files.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace quorlen::pelta {

// Every chat file name carries this marker; only files whose names hold it are ever
// removed from a chat folder.
inline constexpr std::string_view kChatFileMarker = "__quorlen_";
inline constexpr std::string_view kVideoCachePrefix = "quorlen_media_";

// Linux refuses names over 255 bytes, and a file's partial name is "." + name + ".part":
// every file name we build or accept stays within this many bytes.
inline constexpr std::size_t kMaxFileNameBytes = 249;

// Keeps at most `max_chars` Unicode scalar values and then at most `max_bytes` UTF-8
// bytes (whole characters only); replaces control characters and " * / : < > ? \ | by
// "_"; trims spaces and full stops from both ends; gives "unknown" for nothing left; and
// puts "_" in front of a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 before the first
// "."), which can make the result one byte longer than `max_bytes`.
std::string sanitize_file_name(std::string_view text, std::size_t max_chars,
                               std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Date label, "_", the stem of the sender's name, the marker, the key, and the sender's
// extension when it has one.
std::string chat_file_name(std::string_view date_label, std::string_view key,
                           std::string_view name);

// The folder of one conversation under the "Pelta" folder: the owner's folder, and in it
// the peer's name, "__" and the conversation identifier.
std::string chat_owner_folder_name(std::string_view owner_id);
std::string chat_conversation_folder_name(std::string_view peer_username,
                                          std::string_view conversation_id);

// "quorlen_media_" + the attachment identifier + "." + extension. When the identifier had
// to be changed to become a name (or holds the "~" that introduces the digest), a "~" and
// twelve hexadecimal digits of its SHA-256 follow it, so two identifiers never share one
// cache file.
std::string video_cache_file_name(std::string_view attachment_id, std::string_view name,
                                  std::string_view mime_type);

// The text of a name or path read from the disk: each byte sequence that is not UTF-8
// becomes U+FFFD, so such a name never equals a name we built.
std::string lossy_utf8(std::string_view bytes);

// What the chunk writers accept: names that sanitize_file_name leaves unchanged.
bool is_chat_file_name(std::string_view name);
bool is_video_cache_file_name(std::string_view name);

}  // namespace quorlen::pelta
