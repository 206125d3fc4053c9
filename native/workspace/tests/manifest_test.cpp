/*
 * Fixes the CBOR format of the workspace manifest from three sides: the exact bytes the writer
 * produces, what the reader accepts or refuses, and what loading a workspace folder checks beyond
 * the bytes. Reader tests start from a valid five-item array and change one thing, so each refusal
 * has one cause. Loader tests build a valid workspace on disk and then damage it. The writer has
 * one fixed form, while the reader accepts other well-formed encodings of the same values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workspace/cbor.hpp"
#include "workspace/manifest.hpp"
#include "workspace/tests/workspace_fixture.hpp"

namespace quorlen::workspace {
namespace {

using cbor::Encoder;
using testing::from_hex;
using testing::to_hex;

const Uuid kId = *parse_uuid("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

TEST(ManifestTest, WriterBytesMatchTheFormat) {
  auto bytes = write_workspace_manifest({"Notes", kId, 1'700'000'000'000});
  ASSERT_TRUE(bytes.has_value());
  // Read head by head: 85 opens an array of five, 78 1a a text of 26 bytes, 01 is the version, 50
  // a byte string of 16, 65 a text of 5, and 1b an unsigned integer in eight bytes. Files already
  // on disk have this layout, so a difference here is a change of format.
  EXPECT_EQ(to_hex(*bytes),
            "85"
            "781a" "71756f726c656e2e776f726b73706163652d6d616e6966657374"  // "quorlen.workspace-manifest"
            "01"
            "50" "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b"
            "65" "4e6f746573"
            "1b" "0000018bcfe56800");
  // 23 is the largest integer that fits into the head byte itself, so the array ends in 61 4e for
  // "N" and a single 17. From 24 on, a separate byte would follow.
  auto small = write_workspace_manifest({"N", kId, 23});
  EXPECT_EQ(to_hex(*small).substr(to_hex(*small).size() - 6), "614e17");
  auto back = read_workspace_manifest("m", *bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, "Notes");
  EXPECT_EQ(back->id, kId);
  EXPECT_EQ(back->created, 1'700'000'000'000u);
}

// A manifest array with one item replaced by raw bytes.
std::vector<std::uint8_t> manifest_with(int position, std::vector<std::uint8_t> raw, int count = 5) {
  // A position of -1 matches no index and gives the unchanged manifest. The count sets both the
  // array head and the number of items, so 4 and 6 still give well-formed arrays.
  Encoder e;
  e.array_head(count);
  const std::uint8_t id[16] = {};
  for (int i = 0; i < count; ++i) {
    if (i == position) {
      // Written without any check, so the replacement may have a wrong type, a tag or an unusual
      // length form.
      e.raw(raw);
      continue;
    }
    switch (i) {
      case 0: e.text("quorlen.workspace-manifest"); break;
      case 1: e.unsigned_integer(1); break;
      case 2: e.bytes(id); break;
      case 3: e.text("Notes"); break;
      // Serves the timestamp at index 4 and also the surplus item at index 5 when the count is 6.
      default: e.unsigned_integer(5); break;
    }
  }
  return e.take();
}

std::vector<std::uint8_t> text_item(std::string_view t) { return Encoder().text(t).take(); }

TEST(ManifestTest, ReaderRefusesEachFaultWithItsSentence) {
  auto valid = manifest_with(-1, {});
  auto trailing = valid;
  // The added byte is a complete CBOR item, the integer 0, so nothing is malformed and only the
  // end of the input is wrong.
  trailing.push_back(0x00);
  // Bytes that fail to decode come first: 85 promises five items and none follow, and 1c uses an
  // additional information value that CBOR reserves. Later rows decode well but break a rule.
  // Version 2 is unsupported, whereas 65536, just past what sixteen bits hold, is invalid, as are
  // 20, which is -1, and a tagged 1. 4f is a byte string of 15, one short of an identifier; 45
  // gives the name as bytes instead of text; f6 is null.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{}, "Could not decode CBOR: unexpected end of input"},
      {from_hex("85"), "Could not decode CBOR: unexpected end of input"},
      {from_hex("1c"), "Could not decode CBOR: reserved additional information 28 at offset 0"},
      {trailing, "The manifest contains trailing data."},
      {from_hex("1801 00"), "The manifest contains trailing data."},  // trailing is told before the type
      {from_hex("a0"), "The manifest must be a CBOR array."},
      {manifest_with(-1, {}, 4), "The manifest has an unexpected field count."},
      {manifest_with(-1, {}, 6), "The manifest has an unexpected field count."},
      {manifest_with(0, text_item("quorlen.workspace-manifesT")), "The manifest kind is unsupported."},
      {manifest_with(0, from_hex("41 61")), "The manifest kind is unsupported."},
      {manifest_with(1, from_hex("02")), "The manifest version is unsupported."},
      {manifest_with(1, from_hex("00")), "The manifest version is unsupported."},
      {manifest_with(1, from_hex("1a00010000")), "The manifest version is invalid."},
      {manifest_with(1, from_hex("20")), "The manifest version is invalid."},
      {manifest_with(1, text_item("1")), "The manifest version is invalid."},
      {manifest_with(1, from_hex("c1 01")), "The manifest version is invalid."},  // tagged
      {manifest_with(2, text_item("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")), "The workspace identifier is invalid."},
      {manifest_with(2, from_hex("4f 000000000000000000000000000000")), "The workspace identifier is invalid."},
      {manifest_with(3, from_hex("45 4e6f746573")), "The workspace name is invalid."},
      {manifest_with(4, from_hex("20")), "The creation timestamp is invalid."},
      {manifest_with(4, from_hex("f6")), "The creation timestamp is invalid."},
  };
  for (const auto& c : cases) {
    auto result = read_workspace_manifest("/l/N.qkw/manifest.qkm", c.bytes);
    ASSERT_FALSE(result.has_value()) << c.message;
    // The path passed in is only quoted in the message; the reader works on the given bytes and
    // needs no such file.
    EXPECT_EQ(result.error().display(), "Invalid workspace manifest at /l/N.qkw/manifest.qkm: " + c.message);
  }
}

TEST(ManifestTest, ReaderAcceptsAnyWellFormedEncodingAndTheEarlierKind) {
  // The values stay permitted and only their encoding varies: 1801 is the integer 1 in two bytes,
  // and the name arrives in the chunks "Not" and "es" closed by ff. The largest 64-bit timestamp
  // passes, so the reader sets no upper bound on it.
  const std::vector<std::vector<std::uint8_t>> accepted = {
      manifest_with(0, text_item("tessavine.workspace-manifest")),
      manifest_with(1, from_hex("1801")),                   // long head
      manifest_with(4, from_hex("1b0000000000000000")),     // creation time 0 in a long head
      manifest_with(4, from_hex("1bffffffffffffffff")),
      manifest_with(3, from_hex("7f 634e6f74 626573 ff")),  // indefinite text
  };
  for (std::size_t i = 0; i < accepted.size(); ++i)
    EXPECT_TRUE(read_workspace_manifest("m", accepted[i]).has_value()) << i;
  // An indefinite-length array of the same items.
  auto definite = manifest_with(-1, {});
  // 9F opens an array without a count and FF closes it. Copying starts at the second byte because
  // the definite head for five items is the single byte 85.
  std::vector<std::uint8_t> indefinite = {0x9F};
  indefinite.insert(indefinite.end(), definite.begin() + 1, definite.end());
  indefinite.push_back(0xFF);
  EXPECT_TRUE(read_workspace_manifest("m", indefinite).has_value());
}

class LoadManifestTest : public testing::ScratchDir {};

TEST_F(LoadManifestTest, ChecksTheFileTheNameAndTheFolders) {
  const fs::path m = "manifest.qkm";
  // A null name stands for one that is too long to write out in the table. The first rows set the
  // naming rules: the suffix may be in any case, the name must match exactly, and a name that
  // still ends in the suffix is refused even though the folder agrees with it.
  struct Case {
    const char* folder;
    const char* name;
    void (*damage)(const fs::path& folder);
    std::string message;  // empty: accepted
  } cases[] = {
      {"Notes.qkw", "Notes", [](const fs::path&) {}, ""},
      {"Notes.QKW", "Notes", [](const fs::path&) {}, ""},
      {"notes.qkw", "Notes", [](const fs::path&) {}, "The manifest name does not match the workspace directory."},
      {"Notes.qkw.qkw", "Notes.qkw", [](const fs::path&) {}, "The manifest contains a non-canonical workspace name."},
      {"Long.qkw", nullptr, [](const fs::path&) {}, "Workspace names must be 200 bytes or fewer."},
      {"B3.qkw", "B3", [](const fs::path& f) { fs::remove(f / "blobs/b3"); }, "The workspace directory structure is incomplete."},
      {"Schemas.qkw", "Schemas",
       [](const fs::path& f) {
         // The name still exists but is a file, which is reported as an invalid structure; a
         // missing folder is reported as incomplete.
         fs::remove(f / "schemas");
         std::ofstream(f / "schemas");
       },
       "The workspace directory structure is invalid."},
      {"Linked.qkw", "Linked",
       [](const fs::path& f) {
         // The linked folder is real and complete, so being a link is the only thing wrong with
         // it.
         fs::rename(f / "objects", f / "elsewhere");
         fs::create_directory_symlink(f / "elsewhere", f / "objects");
       },
       "The workspace directory structure is invalid."},
      {"Dir.qkw", "Dir",
       [](const fs::path& f) {
         fs::remove(f / "manifest.qkm");
         fs::create_directory(f / "manifest.qkm");
       },
       "The manifest is not a regular file."},
      {"Link.qkw", "Link",
       [](const fs::path& f) {
         // The link leads to a valid manifest, so a loader that followed it would succeed.
         fs::rename(f / "manifest.qkm", f / "real.qkm");
         fs::create_symlink(f / "real.qkm", f / "manifest.qkm");
       },
       "The manifest is not a regular file."},
      {"Fifo.qkw", "Fifo",
       [](const fs::path& f) {
         // Opening a FIFO to read normally waits for a writer, so the loader has to recognise it
         // without blocking.
         fs::remove(f / "manifest.qkm");
         ASSERT_EQ(::mkfifo((f / "manifest.qkm").c_str(), 0600), 0);
       },
       "The manifest is not a regular file."},
      {"Big.qkw", "Big",
       [](const fs::path& f) { fs::resize_file(f / "manifest.qkm", 65'537); },
       "The manifest exceeds the supported size limit."},
      {"Edge.qkw", "Edge",
       [](const fs::path& f) { fs::resize_file(f / "manifest.qkm", 65'536); },
       "The manifest contains trailing data."},
  };
  for (const auto& c : cases) {
    // 201 bytes is one over the limit of 200. With the suffix it is 205, which common file systems
    // still accept as a folder name.
    const std::string name = c.name ? c.name : std::string(201, 'L');
    const fs::path folder = testing::make_workspace(root_, c.folder, name, testing::test_id(1), 7);
    if (!c.name) {
      // The folder is renamed to fit the long name, so that length is the only fault and not a
      // mismatch.
      fs::rename(folder, root_ / (name + ".qkw"));
    }
    const fs::path actual = c.name ? folder : root_ / (name + ".qkw");
    // Damage is done last, on the final path. The two size rows meet at the limit: 65,537 bytes is
    // refused for size, while 65,536 passes that check and fails only because growing the file
    // filled it with zeros after the manifest.
    c.damage(actual);
    auto result = load_workspace_manifest(actual);
    if (c.message.empty()) {
      ASSERT_TRUE(result.has_value()) << c.folder << ": " << result.error().display();
      EXPECT_EQ(result->name, name);
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.folder;
    EXPECT_EQ(result.error().display(), "Invalid workspace manifest at " + (actual / m).string() + ": " + c.message)
        << c.folder;
  }
}

TEST_F(LoadManifestTest, MissingManifestIsAnIoFailureOfTheOpen) {
  const fs::path folder = testing::make_workspace(root_, "Gone.qkw", "Gone", testing::test_id(1), 7);
  // A missing file is reported as a failed open with the system's text, not as an invalid
  // manifest, so callers can tell absence from damage.
  fs::remove(folder / "manifest.qkm");
  auto result = load_workspace_manifest(folder);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "Could not open the workspace manifest without following links at " +
                                          (folder / "manifest.qkm").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorlen::workspace
