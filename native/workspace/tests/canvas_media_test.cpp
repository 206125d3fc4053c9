/*
 * Exercises canvas media from the header parsers up to the chunked write, read, size and delete
 * commands on a real workspace. A write carries its identifiers, offset and total in headers and
 * its bytes in the body. Chunks gather in a partial file, and the chunk that reaches the declared
 * total turns it into the complete file, so the order of writes matters. The fixture's chunk and
 * read helpers build the requests, and the refusal tests start from a valid one-byte write.
 */
#include <gtest/gtest.h>

#include "app/header_values.hpp"

#include <algorithm>
#include <random>

#include "workspace/canvas_media.hpp"
#include "workspace/canvas_media_headers.hpp"
#include "workspace/tests/object_command_fixture.hpp"

namespace quorlen::workspace::testing {
namespace {

using nlohmann::json;

TEST(CanvasMediaHeaders, DecimalAndBase64urlRules) {
  struct Decimal {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // The largest accepted value is 2^64 - 1; one more would overflow and gives no value instead of
  // wrapping to 0. One leading plus is allowed; blanks, a minus and a hex prefix are not.
  for (const auto& c : std::vector<Decimal>{{"+5", 5},
                                           {"0", 0},
                                           {"18446744073709551615", UINT64_MAX},
                                           {"18446744073709551616", std::nullopt},
                                           {" 5", std::nullopt},
                                           {"5 ", std::nullopt},
                                           {"-5", std::nullopt},
                                           {"0x5", std::nullopt},
                                           {"+", std::nullopt},
                                           {"", std::nullopt}})
    EXPECT_EQ(app::parse_decimal_u64(c.text), c.value) << c.text;

  // The last six bits of "lo?" are all ones, value 63, which base64url writes as an underscore
  // where plain base64 has a slash, so the round trip covers that letter. Seven bytes also leave a
  // tail that would need padding in plain base64.
  EXPECT_EQ(app::decode_base64url_unpadded(app::encode_base64url_unpadded("hello?>")), "hello?>");
  EXPECT_EQ(app::decode_base64url_unpadded(""), "");
  // Five characters leave one over, whose six bits cannot fill a byte. Three characters carry 18
  // bits for two bytes, so the last two must be zero; j is 35, binary 100011, and leaves two ones.
  for (const char* refused : {"aGk=", "a+8", "a/8", "aGlf_", "aGj"})  // padding, +, /, 1 left over, stray bits
    EXPECT_EQ(app::decode_base64url_unpadded(refused), std::nullopt) << refused;
}

class CanvasMedia : public CommandFixture {
 protected:
  // Offset and total are passed as text and not as numbers, so that tests can send malformed ones.
  // The two identifiers are encoded here; a test for a badly encoded one has to replace the header
  // afterwards.
  app::RawBody chunk(const std::string& ws, const std::string& media, std::string offset, std::string total,
                     std::vector<std::uint8_t> bytes) {
    app::RawBody body;
    body.bytes = std::move(bytes);
    body.headers = {{"x-quorlen-workspace-id", app::encode_base64url_unpadded(ws)},
                    {"x-quorlen-media-id", app::encode_base64url_unpadded(media)},
                    {"x-quorlen-offset", std::move(offset)},
                    {"x-quorlen-total", std::move(total)}};
    return body;
  }
  std::vector<std::uint8_t> read(const std::string& ws, const std::string& media, std::uint64_t offset, std::uint64_t length) {
    auto answer = ok("canvas_read_media_chunk", {{"workspaceId", ws}, {"mediaId", media}, {"offset", offset}, {"length", length}});
    return answer.get<std::vector<std::uint8_t>>();
  }
};

TEST_F(CanvasMedia, ShuffledChunksCompleteTheFileThenReadSizeAndDelete) {
  std::string ws;
  const fs::path folder = make_workspace("Media", &ws);
  const std::string media = "0190f3a4-1b2c-4d5e-8f60-718293a4b5c6";
  constexpr std::size_t kChunk = 1000, kTotal = 10'500;
  std::vector<std::uint8_t> content(kTotal);
  // The pattern repeats after 256 bytes, and positions 1000 apart differ by 7000 mod 256 = 88, so
  // a chunk written at another chunk's place would change the content.
  for (std::size_t i = 0; i < kTotal; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);

  std::vector<std::size_t> offsets;
  for (std::size_t o = 0; o < kTotal; o += kChunk) offsets.push_back(o);
  std::shuffle(offsets.begin(), offsets.end() - 1, std::mt19937(7));  // the completing chunk goes last
  for (const std::size_t o : offsets) {
    const std::size_t n = std::min(kChunk, kTotal - o);
    EXPECT_EQ(call("canvas_write_media_chunk",
                   chunk(ws, o % 2 ? media : "{" + media + "}", std::to_string(o), std::to_string(kTotal),
                         std::vector<std::uint8_t>(content.begin() + o, content.begin() + o + n))),
              app::CommandResult(nullptr));
  }
  EXPECT_FALSE(fs::exists(canvas_media_partial_path(folder, *parse_uuid(media))));
  EXPECT_EQ(ok("canvas_media_size", {{"workspaceId", ws}, {"mediaId", media}}), kTotal);

  std::string upper = media;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // 8388608 is the largest length a read may ask for; the answer is cut to the 10500 bytes there
  // are. The upper-case identifier must find the same file.
  EXPECT_EQ(read(ws, upper, 0, 8'388'608), content);
  EXPECT_EQ(read(ws, media, 1234, 100), std::vector<std::uint8_t>(content.begin() + 1234, content.begin() + 1334));
  EXPECT_EQ(read(ws, media, kTotal - 5, 100), std::vector<std::uint8_t>(content.end() - 5, content.end()));
  // An offset equal to the size is still in range and gives no bytes; one further is an error.
  EXPECT_EQ(read(ws, media, kTotal, 1), std::vector<std::uint8_t>());
  EXPECT_EQ(error("canvas_read_media_chunk", json{{"workspaceId", ws}, {"mediaId", media}, {"offset", kTotal + 1}, {"length", 1}}),
            "The canvas media range is outside the stored file.");

  EXPECT_EQ(ok("canvas_delete_media", {{"workspaceId", ws}, {"mediaId", media}}), nullptr);
  EXPECT_EQ(ok("canvas_media_size", {{"workspaceId", ws}, {"mediaId", media}}), nullptr);
  EXPECT_EQ(error("canvas_read_media_chunk", json{{"workspaceId", ws}, {"mediaId", media}, {"offset", 0}, {"length", 1}})
                .rfind("Could not open the canvas media at ", 0),
            0u);
  // Deleting media that is already gone succeeds, so the command may be repeated.
  EXPECT_EQ(ok("canvas_delete_media", {{"workspaceId", ws}, {"mediaId", media}}), nullptr);
}

TEST_F(CanvasMedia, ChunkRefusalsGiveTheirSentences) {
  std::string ws;
  const fs::path folder = make_workspace("Media", &ws);
  const std::string media = format_uuid(new_uuid_v7());
  const std::vector<std::uint8_t> one = {1};
  // Starts from a valid one-byte chunk of a one-byte file and changes one header, so the expected
  // sentence can only come from that header.
  auto with_header = [&](std::string name, std::string value) {
    auto body = chunk(ws, media, "0", "1", one);
    for (auto& [n, v] : body.headers)
      if (n == name) v = value;
    return body;
  };
  // A header left out is told apart from one sent empty: a missing total makes the metadata
  // incomplete, an empty offset is an invalid offset.
  auto without_header = [&](std::string name) {
    auto body = chunk(ws, media, "0", "1", one);
    std::erase_if(body.headers, [&](const auto& h) { return h.first == name; });
    return body;
  };
  struct Case {
    std::string name;
    app::RawBody body;
    std::string sentence;
  };
  // In the overflow case 2^64 - 1 plus a one-byte chunk does not fit in 64 bits, so the end cannot
  // simply be compared with the total. In the case past the total, 5 + 1 = 6 is more than 5. The
  // oversized chunk declares a matching total, which leaves its length as the only fault.
  const std::vector<Case> cases = {
      {"padded workspace id", with_header("x-quorlen-workspace-id", app::encode_base64url_unpadded(ws) + "=="), "The canvas media metadata is invalid."},
      {"workspace id not a UUID", with_header("x-quorlen-workspace-id", app::encode_base64url_unpadded("nope")), "The workspace identifier is invalid."},
      {"media id with +", with_header("x-quorlen-media-id", "ab+c"), "The canvas media metadata is invalid."},
      {"media id not a UUID", with_header("x-quorlen-media-id", app::encode_base64url_unpadded("nope")), "The canvas media identifier is invalid."},
      {"control character", with_header("x-quorlen-offset", "1\x01"), "The canvas media metadata is invalid."},
      {"offset -5", with_header("x-quorlen-offset", "-5"), "The canvas media offset is invalid."},
      {"offset empty", with_header("x-quorlen-offset", ""), "The canvas media offset is invalid."},
      {"total missing", without_header("x-quorlen-total"), "The canvas media metadata is incomplete."},
      {"total 0x5", with_header("x-quorlen-total", "0x5"), "The canvas media size is invalid."},
      {"empty chunk", chunk(ws, media, "0", "1", {}), "The canvas media chunk is invalid."},
      {"chunk of 8 MiB + 1", chunk(ws, media, "0", "8388609", std::vector<std::uint8_t>(8'388'609, 1)), "The canvas media chunk is invalid."},
      {"total 0", chunk(ws, media, "0", "0", one), "Canvas media chunks must be non-empty and no larger than 8 MiB."},
      {"offset overflow", chunk(ws, media, "18446744073709551615", "18446744073709551615", one), "Canvas media offset is too large."},
      {"past total", chunk(ws, media, "+5", "5", one), "Canvas media chunk exceeds the declared file size."},
  };
  for (const auto& c : cases) EXPECT_EQ(error("canvas_write_media_chunk", c.body), c.sentence) << c.name;
  // The workspace identifier is wrong too, so this answer shows that the length is checked before
  // it.
  EXPECT_EQ(error("canvas_read_media_chunk", json{{"workspaceId", "x"}, {"mediaId", media}, {"offset", 0}, {"length", 8'388'609}}),
            "The canvas media chunk size is invalid.");
  EXPECT_EQ(error("canvas_read_media_chunk", json{{"workspaceId", ws}, {"mediaId", media}, {"offset", 0}, {"length", 0}}),
            "The canvas media chunk size is invalid.");

  // A "+5" offset means 5, and a total of 8 MiB + 1 takes two chunks.
  const std::vector<std::uint8_t> big(8'388'608, 9);
  EXPECT_EQ(call("canvas_write_media_chunk", chunk(ws, media, "0", "8388609", big)), app::CommandResult(nullptr));
  EXPECT_EQ(call("canvas_write_media_chunk", chunk(ws, media, "+8388608", "8388609", {7})), app::CommandResult(nullptr));
  EXPECT_EQ(ok("canvas_media_size", {{"workspaceId", ws}, {"mediaId", media}}), 8'388'609);
  // The range starts on the last byte of the first chunk and crosses into the second; only two of
  // the five bytes exist.
  EXPECT_EQ(read(ws, media, 8'388'607, 5), (std::vector<std::uint8_t>{9, 7}));
  const std::string small = format_uuid(new_uuid_v7());
  // The chunk ends at 5 + 1 = 6, the total, and so completes the file although bytes 0 to 4 were
  // never sent; they read as zeros.
  EXPECT_EQ(call("canvas_write_media_chunk", chunk(ws, small, "+5", "6", {42})), app::CommandResult(nullptr));
  EXPECT_EQ(read(ws, small, 0, 6), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 42}));

  client_->set_signed_in(false);
  // This body has no headers at all, so the answer shows that the sign-in check comes before the
  // check for missing ones.
  EXPECT_EQ(error("canvas_write_media_chunk", app::RawBody{}), "Authentication is required.");
}

// A body sent as JSON is read as the byte array it spells, not stored as its text.
TEST_F(CanvasMedia, AJsonBodyIsTheBytesItSpells) {
  std::string ws;
  make_workspace("Media", &ws);
  // The total counts the bytes the array spells, not the characters of the text: "[0, 255]" has
  // eight characters and a total of 2.
  const auto json_chunk = [&](const std::string& media, std::string total, std::string text,
                              std::string type = "application/json") {
    auto body = chunk(ws, media, "0", std::move(total), std::vector<std::uint8_t>(text.begin(), text.end()));
    body.headers.emplace_back("content-type", std::move(type));
    return body;
  };
  const std::string media = format_uuid(new_uuid_v7());
  EXPECT_EQ(call("canvas_write_media_chunk", json_chunk(media, "2", "[0, 255]")), app::CommandResult(nullptr));
  EXPECT_EQ(read(ws, media, 0, 2), (std::vector<std::uint8_t>{0, 255}));
  const std::string charset = format_uuid(new_uuid_v7());
  EXPECT_EQ(call("canvas_write_media_chunk", json_chunk(charset, "1", "[7]", "application/json; charset=utf-8")),
            app::CommandResult(nullptr));
  EXPECT_EQ(read(ws, charset, 0, 1), (std::vector<std::uint8_t>{7}));
  // Any other content type is the bytes themselves.
  const std::string raw = format_uuid(new_uuid_v7());
  EXPECT_EQ(call("canvas_write_media_chunk", json_chunk(raw, "3", "[1]", "application/octet-stream")),
            app::CommandResult(nullptr));
  EXPECT_EQ(read(ws, raw, 0, 3), (std::vector<std::uint8_t>{'[', '1', ']'}));

  // Values outside 0 to 255 on either side, a fraction, an object, a string element and an array
  // cut short.
  for (const char* text : {"[256]", "[-1]", "[1.5]", "{\"a\":1}", "[\"1\"]", "[1"})
    EXPECT_EQ(error("canvas_write_media_chunk", json_chunk(format_uuid(new_uuid_v7()), "1", text)),
              "The canvas media data is invalid.")
        << text;
}

TEST_F(CanvasMedia, StalePartialFilesAndLinks) {
  std::string ws;
  const fs::path folder = make_workspace("Media", &ws);
  const std::string media = format_uuid(new_uuid_v7());
  const Uuid id = *parse_uuid(media);
  // A stale, larger partial file is cut to the new total; its bytes stay where not written.
  write_file(canvas_media_partial_path(folder, id), std::string(100, 'z'));
  EXPECT_EQ(call("canvas_write_media_chunk", chunk(ws, media, "0", "10", {1, 2})), app::CommandResult(nullptr));
  EXPECT_EQ(fs::file_size(canvas_media_partial_path(folder, id)), 10u);
  EXPECT_EQ(call("canvas_write_media_chunk", chunk(ws, media, "8", "10", {8, 9})), app::CommandResult(nullptr));
  // The second chunk ends at 8 + 2 = 10 and completes the file; positions 2 to 7 were never
  // written and keep the stale bytes.
  EXPECT_EQ(read(ws, media, 0, 10), (std::vector<std::uint8_t>{1, 2, 'z', 'z', 'z', 'z', 'z', 'z', 8, 9}));

  // Links are never followed: not at the partial file, not at the complete file.
  const fs::path outside = root_ / "outside.bin";
  write_file(outside, "secret");
  // Completing the file freed the partial name, so a link can be placed there.
  fs::create_symlink(outside, canvas_media_partial_path(folder, id));
  EXPECT_EQ(error("canvas_write_media_chunk", chunk(ws, media, "0", "1", {1})), "The canvas media temporary file is invalid.");
  fs::remove(canvas_media_path(folder, id));
  fs::create_symlink(outside, canvas_media_path(folder, id));
  EXPECT_EQ(error("canvas_media_size", json{{"workspaceId", ws}, {"mediaId", media}}), "Canvas media must be a regular file.");
  EXPECT_EQ(error("canvas_read_media_chunk", json{{"workspaceId", ws}, {"mediaId", media}, {"offset", 0}, {"length", 6}}),
            "Canvas media must be a regular file.");
  EXPECT_EQ(read_file(outside), "secret");
  // Deleting removes the links themselves, not what they point at.
  EXPECT_EQ(ok("canvas_delete_media", {{"workspaceId", ws}, {"mediaId", media}}), nullptr);
  EXPECT_EQ(read_file(outside), "secret");

  fs::remove_all(folder / "blobs");
  fs::create_directory_symlink(root_, folder / "blobs");
  const std::vector<std::uint8_t> byte = {1};
  // A one-byte chunk of a one-byte file is valid, and blobs leads to an existing folder, so only
  // the link can cause the refusal.
  auto written = canvas_write_media_chunk_in_workspace(folder, id, 0, 1, byte);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(), "The canvas media directory is invalid.");
}

}  // namespace
}  // namespace quorlen::workspace::testing
