/*
 * Checks asset lookup and brotli decoding. The lookup tests compare a fixture table with the files
 * it was built from, read from disk, so expected bytes and hashes are computed here instead of
 * written down. The decoding tests make their own streams in memory, intact and damaged.
 */
#include "app/assets/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace quorlen::app::assets {
// This table has to hold exactly the keys in kFixtureKeys, with the bytes found under
// QUORLEN_FIXTURE_DIR.
const AssetTableData& fixture_assets();
}

namespace {

using namespace quorlen::app::assets;

std::string fixture_file(const std::string& key) {
  // The key brings its own leading slash, so it joins the folder directly. Binary mode keeps line
  // ends as they are.
  std::ifstream in(std::string(QUORLEN_FIXTURE_DIR) + key, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string policy_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 32-byte digest becomes 44 Base64 characters, and EVP_EncodeBlock adds a terminating zero
  // that n does not count.
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'";
}

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
  // resize below keeps.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    bytes.data(), &size, out.data()));
  out.resize(size);
  return out;
}

const std::vector<std::string> kFixtureKeys = {
    "/about.html",          "/assets/app-1a2b.js",
    "/assets/loader-77.js", "/assets/player/loader-copy.js",
    "/assets/style-9z.css", "/docs/index.html",
    "/files/a b.txt",       "/index.html"};

TEST(AssetTable, EveryFileIsStoredUnderItsKeyAndDecodesToItsBytes) {
  const AssetTable table(fixture_assets());
  // Catches surplus entries, which the loop over the known keys would miss.
  ASSERT_EQ(table.list().size(), kFixtureKeys.size());
  for (const auto& key : kFixtureKeys) {
    SCOPED_TRACE(key);
    const auto bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(as_text(*bytes), fixture_file(key));
  }
}

TEST(AssetTable, KeysMatchExactlyAsStored) {
  const AssetTable table(fixture_assets());
  // Near misses: other case, a missing or extra slash, a folder name, a key cut short. Fallbacks
  // such as "/docs" to its index page belong to serve_asset, not to the table.
  for (const std::string key : {"/INDEX.html", "index.html", "/index.html/", "/docs", "/docs/", "",
                                "/", "/assets/app-1a2b.j"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table.get(key).has_value());
  }
}

TEST(AssetTable, IdenticalFilesShareOneStreamAndTheirHashStandsTwice) {
  const AssetTable table(fixture_assets());
  const AssetRecord* first = table.find("/assets/loader-77.js");
  const AssetRecord* second = table.find("/assets/player/loader-copy.js");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Equal pointers show that the stream is shared, not merely that two copies are alike.
  EXPECT_EQ(first->stream.data(), second->stream.data());
  EXPECT_EQ(table.get("/assets/loader-77.js"), table.get("/assets/player/loader-copy.js"));

  const auto hashes = table.script_hashes("/index.html");
  const std::string loader = policy_hash(fixture_file("/assets/loader-77.js"));
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), loader), 2);
}

TEST(AssetTable, EveryScriptAndOnlyScriptsHaveAPolicyHash) {
  const AssetTable table(fixture_assets());
  // This page adds no inline hashes, so the list holds the script files alone.
  const auto hashes = table.script_hashes("/index.html");
  EXPECT_EQ(hashes.size(), 3u);  // the three .js files; no page or style sheet entry
  for (const auto& key : kFixtureKeys) {
    SCOPED_TRACE(key);
    const std::string hash = policy_hash(fixture_file(key));
    EXPECT_EQ(hash.size(), 53u);
    const bool listed = std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
    EXPECT_EQ(listed, key.ends_with(".js"));
  }
}

TEST(AssetTable, PagesAddTheirOwnInlineScriptHashes) {
  const AssetTable table(fixture_assets());
  EXPECT_EQ(table.script_hashes("/index.html").size(), 3u);
  const auto docs = table.script_hashes("/docs/index.html");
  ASSERT_EQ(docs.size(), 4u);
  // back() fits because a page's own hashes are appended last. The hash covers the script text
  // without its tags.
  EXPECT_EQ(docs.back(), policy_hash("window.docs = 1;"));
}

TEST(Decompression, SpansManyBuffersAndRejectsDamagedStreams) {
  // Of every 97 bytes, 60 are patterned letters and 37 are random, so the file shrinks but its
  // stream still needs several input buffers. The fixed seed repeats the same data on each run.
  std::vector<std::uint8_t> file(300'000);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<std::uint8_t>(i % 97 < 60 ? 'a' + i % 13 : random());
  const auto packed = brotli(file);
  ASSERT_GT(packed.size(), 4096u);
  EXPECT_EQ(decompress_brotli(packed), file);

  auto truncated = packed;
  truncated.resize(packed.size() / 2);
  EXPECT_FALSE(decompress_brotli(truncated).has_value());

  auto trailing = packed;
  // The decoder reports success with one byte left over, which decompress_brotli must refuse.
  trailing.push_back(0);
  EXPECT_FALSE(decompress_brotli(trailing).has_value());

  // With no input the decoder asks for more, and as nothing is left to give, this counts as
  // truncated.
  EXPECT_FALSE(decompress_brotli({}).has_value());
  const std::vector<std::uint8_t> garbage(64, 0xff);
  EXPECT_FALSE(decompress_brotli(garbage).has_value());
}

TEST(Decompression, ADamagedEntryAnswersNothingLikeAMissingKey) {
  static const std::uint8_t kBroken[] = {0xff, 0xff, 0xff, 0xff};
  static const AssetRecord kEntries[] = {{"/index.html", kBroken}};
  // AssetTable and the spans only refer to this data, so it must stay alive as long as the table
  // is used.
  static const AssetTableData kData{.entries = kEntries, .script_hashes = {}, .page_hashes = {}};
  const AssetTable table(kData);
  // find does not decode, so the entry is found although get has nothing to return.
  EXPECT_NE(table.find("/index.html"), nullptr);
  EXPECT_FALSE(table.get("/index.html").has_value());
}

}  // namespace
