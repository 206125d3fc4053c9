/*
 * Turns untrusted text into names that fit the file system, and recognises such names again.
 * Everything rests on sanitize_file_name: the builders clean each part with its own budget and
 * join the parts, while the is_... checks accept a name only if cleaning it changes nothing. A
 * change to the rule or to a budget therefore affects building and accepting alike. The functions
 * share no mutable state.
 */
#include "pelta/file_names.hpp"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace quorlen::pelta {
namespace {

// Budgets of the parts, in bytes, chosen so that each whole name stays within
// kMaxFileNameBytes (folders within 255) even when every part gets its device-name "_".
constexpr std::size_t kDateLabelBytes = 28;
constexpr std::size_t kKeyBytes = 72;
// Covers the sender's whole name, its dot and extension included. The sum in order: date label 28
// + 1, "_" 1, sender's name 135 + 1, marker 10, key 72 + 1; each + 1 is a possible device-name
// "_".
constexpr std::size_t kSenderNameBytes = 135;  // 29 + 1 + 136 + 10 + 73 = 249
constexpr std::size_t kOwnerBytes = 254;
constexpr std::size_t kConversationPartBytes = 125;  // 126 + 2 + 126 = 254
// The longest cache name stays well inside the limit: prefix 14, identifier 160 + 1, "~" and
// digest 13, ".video" 6, together 194 bytes.
constexpr std::size_t kAttachmentIdBytes = 160;
// The cache's extensions: those the media scheme serves as video or audio.
constexpr std::array<std::string_view, 10> kMediaExtensions = {
    "mp4", "m4v", "webm", "mkv", "mov", "ogv", "mp3", "m4a", "ogg", "wav"};

// Covers the control characters below the space, DELETE and the range up to U+009F, besides the
// punctuation listed.
bool replaced(UChar32 c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Only the part before the first dot counts, in either case: "con.txt" is a device name, while
// "COM10" is not, as its base has five characters.
bool is_device_name(std::string_view whole) {
  std::string base(whole.substr(0, whole.find('.')));
  for (char& c : base) c = ascii_upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

std::string digest12(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), md.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Six digest bytes at two digits each give the twelve characters; a byte 0xA7 becomes "a7".
  for (int i = 0; i < 6; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0x0F]);
  }
  return out;
}

// The last "." of the name splits it, unless that dot is the name's first character.
std::size_t extension_dot(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string sanitize_file_name(std::string_view text, std::size_t max_chars,
                               std::size_t max_bytes) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  for (std::size_t chars = 0; i < length && chars < max_chars; ++chars) {
    UChar32 c;
    // Advances i past one whole character and gives a negative value for malformed input, which
    // then becomes U+FFFD.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (replaced(c)) c = '_';
    char encoded[4];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(encoded), n, 4, c, error);
    (void)error;
    // Stops before a character that would not fit, never inside one: with a limit of 4 bytes,
    // "aéé" keeps "aé", 3 bytes, because the next character would make 5.
    if (kept.size() + static_cast<std::size_t>(n) > max_bytes) break;
    kept.append(encoded, static_cast<std::size_t>(n));
  }
  // Trimming comes after the cut, since cutting can leave a space or full stop at the end. The
  // device check follows the trim for the same reason: " con " becomes "con" and then "_con".
  const auto first = kept.find_first_not_of(" .");
  if (first == std::string::npos) return "unknown";
  const auto last = kept.find_last_not_of(" .");
  std::string result = kept.substr(first, last - first + 1);
  if (is_device_name(result)) result.insert(0, "_");
  return result;
}

std::string chat_file_name(std::string_view date_label, std::string_view key,
                           std::string_view name) {
  // The name is cleaned as a whole before it is split, so a long name may lose its extension to
  // the cut but can never exceed the budget. For example, label "May", key "k1" and name
  // "photo.JPG" give "May_photo__quorlen_k1.JPG".
  const std::string sanitized = sanitize_file_name(name, 120, kSenderNameBytes);
  const auto dot = extension_dot(sanitized);
  const std::string_view whole(sanitized);
  const std::string_view stem = whole.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : whole.substr(dot + 1);
  std::string out = sanitize_file_name(date_label, 28, kDateLabelBytes);
  out += '_';
  out += stem;
  out += kChatFileMarker;
  out += sanitize_file_name(key, 72, kKeyBytes);
  if (!extension.empty()) {
    out += '.';
    out += extension;
  }
  return out;
}

std::string chat_owner_folder_name(std::string_view owner_id) {
  // Both limits matter: 80 characters of four bytes each would be 320 bytes, so the byte budget
  // stops at 63 of them, 252 bytes.
  return sanitize_file_name(owner_id, 80, kOwnerBytes);
}

std::string chat_conversation_folder_name(std::string_view peer_username,
                                          std::string_view conversation_id) {
  return sanitize_file_name(peer_username, 80, kConversationPartBytes) + "__" +
         sanitize_file_name(conversation_id, 80, kConversationPartBytes);
}

std::string video_cache_file_name(std::string_view attachment_id, std::string_view name,
                                  std::string_view mime_type) {
  std::string out(kVideoCachePrefix);
  const std::string id = sanitize_file_name(attachment_id, 96, kAttachmentIdBytes);
  out += id;
  // "a/b" is cleaned to "a_b" and gets a digest, while an identifier that really is "a_b" gets
  // none, so the two stay apart. Cutting a long identifier also counts as a change.
  if (id != attachment_id || attachment_id.find('~') != std::string_view::npos) {
    out += '~';
    out += digest12(attachment_id);
  }

  std::string extension;
  // QuickTime is recognised by type or by file name and is always stored under "mp4", so
  // "clip.MOV" ends in ".mp4"; the "mov" in the list is not reached from a plain ".mov" name.
  if (ascii_lower(mime_type) == "video/quicktime" || ascii_lower(name).ends_with(".mov")) {
    extension = "mp4";
  } else {
    // Only the last path component is searched, so the dot in "a.b/clip" is not mistaken for the
    // start of an extension.
    const auto slash = name.find_last_of("/\\");
    const std::string_view component =
        slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = extension_dot(component);
    if (dot != std::string_view::npos) extension = ascii_lower(component.substr(dot + 1));
    // The media scheme serves a cached file with the type its extension names, so only the
    // extensions of video and audio types are kept: "html" or "svg" from a sender's file name
    // would have the file served to the page as a document.
    if (std::find(kMediaExtensions.begin(), kMediaExtensions.end(), extension) ==
        kMediaExtensions.end())
      extension.clear();
  }
  out += '.';
  // A missing or rejected extension becomes "video": "clip.html" ends in ".video".
  out += extension.empty() ? "video" : extension;
  return out;
}

std::string lossy_utf8(std::string_view raw) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto length = static_cast<std::int32_t>(raw.size());
  for (std::int32_t i = 0; i < length;) {
    // Remembers where the character began, so a valid one is copied byte for byte from the input.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(raw.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// The comparison rejects path separators, which cleaning would replace, and a leading full stop,
// which it would trim, so a hidden partial name is not accepted. Names from chat_file_name fit the
// 240 characters: at most 29 + 1 + 121 + 10 + 73 = 234.
bool is_chat_file_name(std::string_view name) {
  return name.find(kChatFileMarker) != std::string_view::npos &&
         sanitize_file_name(name, 240, kMaxFileNameBytes) == name;
}

// Built names stay under 180 characters: prefix 14, identifier 96 + 1, digest part 13 and ".video"
// 6 make 130.
bool is_video_cache_file_name(std::string_view name) {
  return name.starts_with(kVideoCachePrefix) &&
         sanitize_file_name(name, 180, kMaxFileNameBytes) == name;
}

}  // namespace quorlen::pelta
