/*
 * Runs MediaScope and MediaFile on a real folder tree with symbolic links, and the range functions
 * on a list of headers. The fixture builds the tree before each of its tests and removes it
 * afterwards. Most requests go through asset_path, so decoding is tested along with the scope
 * checks.
 */
#include "app/assets/media_scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/assets/byte_ranges.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorlen::app::assets;

// The page's asset-URL conversion: "/" + encodeURIComponent(path).
std::string asset_path(const std::string& file) {
  // This slash belongs to the URL; the file path's own is encoded, so "/a b" becomes "/%2Fa%20b".
  std::string out = "/";
  // unsigned char keeps bytes above 127 valid for isalnum and makes them print as two hex digits.
  for (const unsigned char c : file) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class MediaScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    base_ = fs::temp_directory_path() / ("media-scope-" + std::to_string(::getpid()));
    // Remains of an aborted run would make create_symlink throw because the link already exists.
    fs::remove_all(base_);
    media_ = base_ / "cache" / "pelta-media";
    fs::create_directories(media_ / "chat" / "sub");
    fs::create_directories(base_ / "outside");
    write(media_ / "chat" / "clip one.mp4", "0123456789");
    write(base_ / "outside" / "secret.mp4", "secret");
    // Two links lead out of the folder, one to a file and one to a directory; alias.mp4 points to
    // a file inside.
    fs::create_symlink(base_ / "outside" / "secret.mp4", media_ / "escape.mp4");
    fs::create_symlink(base_ / "outside", media_ / "escape-dir");
    fs::create_symlink(media_ / "chat" / "clip one.mp4", media_ / "alias.mp4");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a test opens it.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path base_;
  fs::path media_;
};

TEST_F(MediaScopeTest, ServesRegularFilesInsideTheFolder) {
  const MediaScope scope(media_);
  // The temporary folder may itself lie behind a link, so the expected path is resolved too. The
  // alias must yield this path as well, not its own name.
  const auto real = fs::canonical(media_ / "chat" / "clip one.mp4");
  for (const fs::path& file : {media_ / "chat" / "clip one.mp4", media_ / "alias.mp4",
                               media_ / "chat" / "sub" / ".." / "clip one.mp4"}) {
    SCOPED_TRACE(file.string());
    const auto resolved = scope.resolve(asset_path(file.string()));
    if (file.string().find("..") != std::string::npos) {
      // Even a ".." that stays inside is refused: the path is judged as written, too.
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error().kind, MediaRefusal::kOutOfScope);
      continue;
    }
    ASSERT_TRUE(resolved.has_value()) << resolved.error().sentence;
    EXPECT_EQ(*resolved, real);
  }
}

TEST_F(MediaScopeTest, RefusesEverythingElse) {
  const MediaScope scope(media_);
  // The "%2E%2E" case is not passed through asset_path, which would turn each "%" into "%25";
  // decoding once would then give a folder named "%2E%2E" instead of "..".
  const struct {
    std::string request;
    MediaRefusal kind;
  } cases[] = {
      {asset_path((media_ / ".." / ".." / "outside" / "secret.mp4").string()),
       MediaRefusal::kOutOfScope},
      {"/" + (media_ / "%2E%2E" / "%2E%2E" / "outside" / "secret.mp4").string(),
       MediaRefusal::kOutOfScope},
      {asset_path((media_ / "escape.mp4").string()), MediaRefusal::kOutOfScope},
      {asset_path((media_ / "escape-dir" / "secret.mp4").string()), MediaRefusal::kOutOfScope},
      {asset_path((base_ / "outside" / "secret.mp4").string()), MediaRefusal::kOutOfScope},
      {asset_path("/etc/passwd"), MediaRefusal::kOutOfScope},
      {asset_path("chat/clip one.mp4"), MediaRefusal::kOutOfScope},  // relative
      {asset_path((media_ / "chat").string()), MediaRefusal::kNotRegularFile},
      {asset_path(media_.string()), MediaRefusal::kOutOfScope},  // the folder itself
      {asset_path((media_ / "missing.mp4").string()), MediaRefusal::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto resolved = scope.resolve(c.request);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().kind, c.kind) << resolved.error().sentence;
  }
}

TEST_F(MediaScopeTest, AMissingFolderServesNothing) {
  // The requested clip exists, so the refusal comes from the missing root folder alone.
  const MediaScope scope(base_ / "cache" / "absent");
  EXPECT_FALSE(scope.resolve(asset_path((media_ / "chat" / "clip one.mp4").string())).has_value());
}

TEST_F(MediaScopeTest, OpenedFilesReadByteSlices) {
  const MediaScope scope(media_);
  const auto resolved = scope.resolve(asset_path((media_ / "chat" / "clip one.mp4").string()));
  ASSERT_TRUE(resolved.has_value());
  auto file = MediaFile::open(*resolved);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 10u);
  // Four bytes from offset 3 are positions 3 to 6; the digits in the file equal their positions.
  const auto slice = file->read(3, 4);
  ASSERT_TRUE(slice.has_value());
  EXPECT_EQ(std::string(slice->begin(), slice->end()), "3456");

  EXPECT_FALSE(MediaFile::open(media_ / "escape.mp4").has_value());  // a link in its place
  // This call and the one above skip resolve, so open has to refuse by itself: O_NOFOLLOW stops
  // the link, and the type check on the descriptor stops the folder.
  EXPECT_FALSE(MediaFile::open(media_ / "chat").has_value());
}

TEST(ByteRanges, ParsesClipsAndRefuses) {
  constexpr std::uint64_t kSize = 1000;
  constexpr std::uint64_t kMax = 300;
  // For "bytes=-5000" the suffix is cut to 1000, giving 0 to 999, and the limit of 300 then moves
  // the end to 299. For "bytes=950-5000" the end becomes 999, and those 50 bytes are under the
  // limit.
  const struct {
    std::optional<std::string_view> header;
    int kind;  // 0 whole, 1 range, 2 unsatisfiable
    std::uint64_t first, last;
  } cases[] = {
      {std::nullopt, 0, 0, 0},
      {"bytes=0-99", 1, 0, 99},
      {"bytes=100-", 1, 100, 399},  // open end clipped to the largest slice
      {"bytes=900-", 1, 900, 999},
      {"bytes=950-5000", 1, 950, 999},  // clipped to the file
      {"bytes=-10", 1, 990, 999},       // suffix
      {"bytes=-5000", 1, 0, 299},       // suffix longer than the file, then the slice limit
      {"bytes= 5-6 , 10-20", 1, 5, 6},  // only the first range
      {"bytes=1000-", 2, 0, 0},
      {"bytes=-0", 2, 0, 0},
      {"bytes=9-3", 0, 0, 0},  // malformed ranges are ignored
      {"bytes=a-b", 0, 0, 0},
      {"items=0-1", 0, 0, 0},
      {"bytes=5", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header.value_or("(none)")));
    const RangeRequest r = parse_range(c.header, kSize, kMax);
    // kind is compared with the variant's index, so these numbers depend on the order of the types
    // in RangeRequest.
    ASSERT_EQ(static_cast<int>(r.index()), c.kind);
    // first and last carry meaning for a range only; the other cases fill them with zeros.
    if (c.kind == 1) {
      EXPECT_EQ(std::get<ByteRange>(r).first, c.first);
      EXPECT_EQ(std::get<ByteRange>(r).last, c.last);
    }
  }
  EXPECT_EQ(content_range(ByteRange{100, 399}, kSize), "bytes 100-399/1000");
  // In an empty file even offset 0 is past the end, so an open range has no byte to give.
  EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(parse_range("bytes=0-", 0, kMax)));
}

}  // namespace
