/*
 * Checks how a suggested download name becomes a file on disk: it is cut to a base name, given a
 * number where needed, and claimed in a folder under the first number still free. The naming rules
 * are compared as plain strings, while claims run against real folders below the system's
 * temporary directory. A claim leaves a file behind, so the order of claims within a test decides
 * which number each one gets.
 */
#include "app/gtk/download_names.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorlen::shell::claim_download_path;
using quorlen::shell::download_base_name;
using quorlen::shell::numbered_download_name;

namespace {

struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and each test gets a folder of its own.
    std::string pattern = (fs::temp_directory_path() / "quorlen-downloads-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // Passing an error code makes a failed removal report there instead of throwing, which would
    // end the process from a destructor. The destructor also runs when a failed ASSERT leaves the
    // test early.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(DownloadNames, BaseAndNumberedNames) {
  struct Case {
    std::string suggested;
    unsigned n;
    std::string expected;
  };
  // Number 0 adds nothing. Any other number goes before the last dot, but a leading dot starts no
  // extension, so ".profile" gets its number at the end. Text that leaves no usable last part,
  // such as "dir/" or "..", becomes "download".
  const std::vector<Case> cases = {
      {"pic.png", 0, "pic.png"},
      {"pic.png", 1, "pic (1).png"},
      {"pic.png", 12, "pic (12).png"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {".profile", 2, ".profile (2)"},
      {"README", 1, "README (1)"},
      {"../../evil.html", 1, "evil (1).html"},
      {"", 0, "download"},
      {"..", 1, "download (1)"},
      {"dir/", 0, "download"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numbered_download_name(download_base_name(c.suggested), c.n), c.expected)
        << c.suggested << " #" << c.n;
}

// A name longer than the file system allows is shortened and saved, not cancelled: the stem
// gives way at a character's boundary, the number and the extension stay.
TEST(DownloadNames, ALongNameIsShortenedToFitTheFileSystem) {
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";  // 300 bytes of "é"
  for (const auto& [suggested, n] : std::vector<std::pair<std::string, unsigned>>{
           {std::string(300, 'a') + ".pdf", 0}, {std::string(300, 'a') + ".pdf", 3},
           {accented + ".txt", 0}, {accented + ".txt", 12}, {std::string(304, 'b'), 1},
           {"x." + std::string(300, 'y'), 0}}) {
    // With ".txt" taking 4 of 255 bytes, 251 remain for the stem; two-byte characters fill only
    // 250 of them, giving 254 in all. That is why the lower bound below leaves some slack.
    const std::string name = numbered_download_name(download_base_name(suggested), n);
    EXPECT_LE(name.size(), 255u) << suggested.size();
    EXPECT_GE(name.size(), 250u) << suggested.size();
    if (suggested.ends_with(".pdf")) EXPECT_TRUE(name.ends_with(n ? " (3).pdf" : "a.pdf"));
    if (suggested.starts_with("\xC3")) {
      // Whole characters only: every "é" keeps both its bytes.
      EXPECT_EQ(name.find(n ? " (" : ".txt") % 2, 0u) << name;
    }
  }
  // Only the path is built here; the claim has to create the folder itself.
  const auto folder = std::filesystem::temp_directory_path() / ("long-names-" + std::to_string(::getpid()));
  const auto claimed = claim_download_path(folder, std::string(300, 'c') + ".zip");
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_TRUE(std::filesystem::exists(*claimed));
  EXPECT_EQ(claimed->filename().string().size(), 255u);
  std::filesystem::remove_all(folder);
}

TEST(DownloadNames, ClaimsAFreeNameAndNeverReplacesAFile) {
  TempFolder folder;
  // The temporary stream closes at the end of the statement, so the text is in the file before any
  // claim looks at the folder.
  std::ofstream(folder.path / "pic.png") << "first";
  std::ofstream(folder.path / "pic (1).png") << "second";

  const auto third = claim_download_path(folder.path, "pic.png");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->filename(), "pic (2).png");
  EXPECT_EQ(fs::file_size(*third), 0u);
  EXPECT_EQ(read(folder.path / "pic.png"), "first");
  EXPECT_EQ(read(folder.path / "pic (1).png"), "second");

  // A claim holds its name at once, so the next download does not pick it again.
  const auto fourth = claim_download_path(folder.path, "pic.png");
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_EQ(fourth->filename(), "pic (3).png");
}

TEST(DownloadNames, PathPartsStayInTheFolderAndAMissingFolderIsMade) {
  TempFolder folder;
  const auto target = folder.path / "nested" / "Downloads";
  const auto claimed = claim_download_path(target, "../../evil.html");
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(claimed->parent_path(), target);
  EXPECT_EQ(claimed->filename(), "evil.html");
}

TEST(DownloadNames, AFolderThatCannotHoldFilesGivesASentence) {
  TempFolder folder;
  // A regular file stands where the folder should be, so no directory can be made at that path.
  std::ofstream(folder.path / "plain") << "x";
  const auto claimed = claim_download_path(folder.path / "plain", "pic.png");
  ASSERT_FALSE(claimed);
  EXPECT_TRUE(claimed.error().starts_with("The download folder could not be created: "))
      << claimed.error();
}
