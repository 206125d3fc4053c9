/*
 * Pins the rules for names made from text supplied by others. sanitize_file_name cleans one piece,
 * chat_file_name and video_cache_file_name build whole names from such pieces, and the two
 * is_..._file_name checks decide what the chunk commands may write. The tests tie builders and
 * checks together: a built name must pass its check and fit the file system's limit.
 */
#include "pelta/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.hpp"

namespace quorlen::pelta {
namespace {

// Forbidden and control characters become underscores one for one, and nothing left gives
// "unknown". Reserved device names are compared without case on the part before the first dot, so
// "lpt9.tar.gz" gains an underscore while "COM10.txt" does not.
TEST(SanitizeFileName, Table) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string result;
  } cases[] = {
      {"  report: final.pdf  ", 120, "report_ final.pdf"},
      {"...", 80, "unknown"},
      {"", 80, "unknown"},
      {" . . ", 80, "unknown"},
      {"con.txt", 120, "_con.txt"},
      {"Com7", 80, "_Com7"},
      {"COM0", 80, "_COM0"},
      {"lpt9.tar.gz", 80, "_lpt9.tar.gz"},
      {"nul", 80, "_nul"},
      {"COM10.txt", 120, "COM10.txt"},
      {"CONSOLE", 80, "CONSOLE"},
      {"xcon", 80, "xcon"},
      {"a/b\\c", 80, "a_b_c"},
      {"a\"*:<>?|b", 80, "a_______b"},
      {std::string("tab\there\x7f"), 80, "tab_here_"},
      {"\xC2\x85x\xC2\xA0", 80, "_x\xC2\xA0"},            // U+0085 replaced, NBSP kept
      {std::string(100, 'a'), 80, std::string(80, 'a')},
      {"abc  ...", 80, "abc"},
      {"ab  .cd", 4, "ab"},                                // cut first, then trimmed
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
      {"Photo.JPG", 120, "Photo.JPG"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_file_name(c.text, c.limit), c.result) << c.text << " / " << c.limit;
}

TEST(SanitizeFileName, ByteLimitCutsWholeCharactersAfterTheCharacterLimit) {
  // Ten 3-byte characters, 7 bytes allowed: two characters stay.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "\xE6\x97\xA5";
  // Two characters take 6 bytes and a third would need 9, so one byte of the 7 stays unused and no
  // character is split.
  EXPECT_EQ(sanitize_file_name(text, 80, 7), "\xE6\x97\xA5\xE6\x97\xA5");
  // Here the character limit is the tighter one.
  EXPECT_EQ(sanitize_file_name("abcdef", 4, 100), "abcd");
}

// The marker and key go between stem and extension, so the file keeps its type. The stem is
// cleaned by itself: "con" becomes "_con", which with the separator gives "d__con". A leading dot
// starts no extension.
TEST(ChatFileName, Table) {
  const struct {
    std::string date, key, name, result;
  } cases[] = {
      {"2024-05-01_10-20-30-400Z", "m1:a1", "Photo.JPG",
       "2024-05-01_10-20-30-400Z_Photo__quorlen_m1_a1.JPG"},
      {"d", "k", "README", "d_README__quorlen_k"},
      {"d", "k", "archive.tar.gz", "d_archive.tar__quorlen_k.gz"},
      {"d", "k", ".bashrc", "d_bashrc__quorlen_k"},
      {"d", "k", "con.txt", "d__con__quorlen_k.txt"},
      {"", "", "", "unknown_unknown__quorlen_unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chat_file_name(c.date, c.key, c.name), c.result) << c.name;
    EXPECT_TRUE(is_chat_file_name(c.result)) << c.result;
  }
}

TEST(ChatFileName, EveryNameFitsTheFileSystemAndPassesTheWriteCheck) {
  // Each wide piece is 200 characters but 800 bytes, so character limits alone would not keep the
  // name short enough.
  std::string wide;  // 4-byte characters all the way
  for (int i = 0; i < 200; ++i) wide += "\xF0\x9F\x98\x80";
  const std::string longest_ascii =
      chat_file_name(std::string(40, 'd'), std::string(90, 'k'), std::string(150, 'n') + ".bin");
  const std::string widest = chat_file_name(wide, wide, wide + ".bin");
  for (const auto& name : {longest_ascii, widest}) {
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    // While it is being written, a file has a dot in front and ".part" behind, 6 bytes more, and
    // that longer name must fit in 255 bytes too.
    EXPECT_LE(("." + name + ".part").size(), 255u);
    // A cut in the middle of a 4-byte character would fail here.
    EXPECT_TRUE(text::is_valid_utf8(name));
    EXPECT_TRUE(is_chat_file_name(name)) << name;
  }
  // The 1 is the underscore after the date and the 10 is the length of "__quorlen_", which makes
  // 231 in all.
  EXPECT_EQ(text::scalar_count(longest_ascii), 28u + 1 + 120 + 10 + 72);
  EXPECT_LE(chat_conversation_folder_name(wide, wide).size(), 255u);
  EXPECT_LE(chat_owner_folder_name(wide).size(), 255u);
}

// In turn: a forbidden character, a trailing dot, a leading space, a device name before the first
// dot, no marker, and 310 bytes of length.
TEST(ChatFileName, WriteCheckRefusesNamesTheSanitizerWouldChange) {
  for (const std::string& name : std::vector<std::string>{"a__quorlen_b:c", "a__quorlen_b.", " a__quorlen_b", "con.__quorlen_x",
                                 "plain.txt", std::string(300, 'a') + "__quorlen_"})
    EXPECT_FALSE(is_chat_file_name(name)) << name;
}

// A ".mov" name or a QuickTime type, in either letter case, gives ".mp4". A dot in a folder part,
// at the start or at the end does not count as an extension, and anything unusable falls back to
// ".video".
TEST(VideoCacheFileName, Table) {
  const struct {
    std::string id, name, mime, result;
  } cases[] = {
      {"a1", "Clip.MOV", "video/quicktime", "quorlen_media_a1.mp4"},
      {"a1", "clip.mov", "video/mp4", "quorlen_media_a1.mp4"},
      {"a1", "clip.webm", "VIDEO/QuickTime", "quorlen_media_a1.mp4"},
      {"a1", "movie.WEBM", "video/webm", "quorlen_media_a1.webm"},
      {"a1", "movie", "video/mp4", "quorlen_media_a1.video"},
      {"a1", "movie.", "video/mp4", "quorlen_media_a1.video"},
      {"a1", ".hidden", "video/mp4", "quorlen_media_a1.video"},
      {"a1", "dir.x/movie", "video/mp4", "quorlen_media_a1.video"},
      {"a1", "movie.m p4", "video/mp4", "quorlen_media_a1.video"},
      // Only extensions the media scheme serves as video or audio: a document's never.
      {"a1", "page.html", "video/mp4", "quorlen_media_a1.video"},
      {"a1", "image.SVG", "video/mp4", "quorlen_media_a1.video"},
      {"a1", "script.js", "video/webm", "quorlen_media_a1.video"},
      {"a1", "song.mp3", "audio/mpeg", "quorlen_media_a1.mp3"},
      {"a1", "clip.ogv", "video/ogg", "quorlen_media_a1.ogv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(video_cache_file_name(c.id, c.name, c.mime), c.result) << c.name;
    EXPECT_TRUE(is_video_cache_file_name(c.result));
  }
}

TEST(VideoCacheFileName, IdentifiersThatSanitizeAlikeGetDistinctNames) {
  const std::string plain = video_cache_file_name("a_b", "v.mp4", "video/mp4");
  const std::string colon = video_cache_file_name("a:b", "v.mp4", "video/mp4");
  const std::string star = video_cache_file_name("a*b", "v.mp4", "video/mp4");
  EXPECT_EQ(plain, "quorlen_media_a_b.mp4");
  EXPECT_NE(colon, plain);
  EXPECT_NE(colon, star);
  // A changed identifier keeps its readable form and gains "~" and a suffix; without that, "a:b"
  // and "a*b" would share one cache file with "a_b".
  EXPECT_TRUE(colon.starts_with("quorlen_media_a_b~"));
  // An identifier that imitates a digest suffix is digested itself.
  const std::string imitation = colon.substr(14, colon.size() - 14 - 4);
  EXPECT_NE(video_cache_file_name(imitation, "v.mp4", "video/mp4"), colon);
  // Identifiers that differ only after the cut.
  const std::string a = std::string(96, 'x') + "1";
  const std::string b = std::string(96, 'x') + "2";
  EXPECT_NE(video_cache_file_name(a, "v", ""), video_cache_file_name(b, "v", ""));
  for (const auto& name : {colon, star, video_cache_file_name(a, "v", "")}) {
    EXPECT_TRUE(is_video_cache_file_name(name)) << name;
    EXPECT_LE(name.size(), kMaxFileNameBytes);
  }
}

// Refused in turn: a missing prefix, a character the sanitizer would replace, and 170 characters
// after the prefix with no extension.
TEST(VideoCacheFileName, WriteCheck) {
  EXPECT_FALSE(is_video_cache_file_name("media_a1.mp4"));
  EXPECT_FALSE(is_video_cache_file_name("quorlen_media_a:1.mp4"));
  EXPECT_FALSE(is_video_cache_file_name("quorlen_media_" + std::string(170, 'a')));
}

}  // namespace
}  // namespace quorlen::pelta
