// The storage-move upload's checks, route, payload and answer, in process. The exchange
// with a node is covered by storage_move.itest.ts against the service double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovrin/base64.hpp"
#include "dovrin/node_error.hpp"
#include "dovrin/route.hpp"
#include "dovrin/storage_move_upload.hpp"

namespace quorlen::dovrin {
namespace {

// The fields are std::string because some rows are put together at run time from long_path. An
// empty url can stand for a refusal, since a built one starts with its scheme and is never empty.
struct RouteCase {
  std::string origin;
  std::string path;
  std::string url;  // empty: refused
};

// The origin is normalised, the request path is not: "/a/../../x" in the origin becomes "/x",
// while ".." or "%2e" in the path is refused. A scheme's default port disappears (443 with https,
// 80 with http), the host comes out in lower case, and slashes at the end of the origin are
// dropped so that the join has a single one.
TEST(StorageMoveRoute, BuildsTheUrlFromTheParsedOriginOrRefuses) {
  // The prefix is 17 bytes long, so 17 + 495 gives a path of 512 bytes, the longest one accepted;
  // too_long has 513 and is refused.
  const std::string long_path = "/v1/storage/move/" + std::string(512 - 17, 'a');
  const std::string too_long = long_path + "a";
  const std::vector<RouteCase> cases = {
      {"http://node.local:8080", "/v1/storage/move/a/b", "http://node.local:8080/v1/storage/move/a/b"},
      {"http://node.local:8080/", "/v1/storage/move/x", "http://node.local:8080/v1/storage/move/x"},
      {"http://node.local:8080///", "/v1/storage/move/x", "http://node.local:8080/v1/storage/move/x"},
      {"HTTPS://Node.EXAMPLE:443", "/v1/storage/move/x", "https://node.example/v1/storage/move/x"},
      {"http://127.0.0.1:80", "/v1/storage/move/x", "http://127.0.0.1/v1/storage/move/x"},
      {"http://0x7f.1:9", "/v1/storage/move/x", "http://127.0.0.1:9/v1/storage/move/x"},
      {"http://[2001:DB8:0:0:0:0:0:1]:9", "/v1/storage/move/x", "http://[2001:db8::1]:9/v1/storage/move/x"},
      {"http://[::ffff:192.168.0.1]", "/v1/storage/move/x", "http://[::ffff:c0a8:1]/v1/storage/move/x"},
      {"https://bücher.example", "/v1/storage/move/x", "https://xn--bcher-kva.example/v1/storage/move/x"},
      {"http://h:1", "/v1/storage/move/", "http://h:1/v1/storage/move/"},
      {"http://h:1", long_path, "http://h:1" + long_path},
      // A node behind a prefix: the origin's own path stays in front of the request's.
      {"http://h:1/base", "/v1/storage/move/x", "http://h:1/base/v1/storage/move/x"},
      {"https://h/a/b//", "/v1/storage/move/x", "https://h/a/b/v1/storage/move/x"},
      {"http://h:1/a/../../x", "/v1/storage/move/x", "http://h:1/x/v1/storage/move/x"},
      {"http://h:1/a/%2E%2e/b/./c", "/v1/storage/move/x", "http://h:1/b/c/v1/storage/move/x"},
      {"http://h:1\\x", "/v1/storage/move/x", "http://h:1/x/v1/storage/move/x"},
      {"http://h:1/a b/\xc3\xa9{", "/v1/storage/move/x", "http://h:1/a%20b/%C3%A9%7B/v1/storage/move/x"},
      {"http://h:1/.", "/v1/storage/move/x", "http://h:1/v1/storage/move/x"},
      // Credentials, a query or a fragment make the origin invalid.
      {"http://h:1/base?", "/v1/storage/move/x", ""},
      {"http://h:1/base#f", "/v1/storage/move/x", ""},
      {"http://h:1?", "/v1/storage/move/x", ""},
      {"http://h:1?a=b", "/v1/storage/move/x", ""},
      {"http://h:1#", "/v1/storage/move/x", ""},
      {"ftp://h:1", "/v1/storage/move/x", ""},
      {"http://user@h:1", "/v1/storage/move/x", ""},
      {"http://:secret@h:1", "/v1/storage/move/x", ""},
      {"h:1", "/v1/storage/move/x", ""},
      {"node.local", "/v1/storage/move/x", ""},
      {"http://", "/v1/storage/move/x", ""},
      {"http://h:99999", "/v1/storage/move/x", ""},
      {"http://h:1a", "/v1/storage/move/x", ""},
      {"http://[1::2::3]", "/v1/storage/move/x", ""},
      {"http://1.2.3.256", "/v1/storage/move/x", ""},
      {"http://a b", "/v1/storage/move/x", ""},
      // The path.
      {"http://h:1", "/v1/storage/mov", ""},
      {"http://h:1", "/v1/storage/moves/x", ""},
      {"http://h:1", "/v2/storage/move/x", ""},
      {"http://h:1", "/v1/storage/move/../x", ""},
      {"http://h:1", "/v1/storage/move/a%2e", ""},
      {"http://h:1", "/v1/storage/move/a\tb", ""},
      {"http://h:1", "/v1/storage/move/a\x7f", ""},
      {"http://h:1", "/v1/storage/move/a\xc2\x85", ""},
      {"http://h:1", too_long, ""},
  };
  for (const auto& c : cases) {
    const auto url = validate_storage_move_route(c.origin, c.path);
    if (c.url.empty()) {
      // The url is streamed only when the assertion fails, which is just when there is a value to
      // dereference. An ASSERT leaves the whole test, so the rows after a failing one are not
      // tried.
      ASSERT_FALSE(url) << c.origin << " " << c.path << " gave " << *url;
      EXPECT_EQ(url.error(), "The Dovrin route is invalid.");
    } else {
      ASSERT_TRUE(url) << c.origin << " " << c.path;
      EXPECT_EQ(*url, c.url);
    }
  }
}

// Bytes have one accepted text: standard alphabet, full padding, no blanks or line ends, spare
// bits zero. In "AAB=" three letters carry 18 bits for two bytes; B is 1, so the two spare bits
// are 01 and the text is refused. "AB==" carries 12 bits for one byte and leaves 0001 over.
TEST(StorageMovePayload, DecodesOnlyCanonicalBase64) {
  struct Case {
    const char* text;
    // nullopt means refused. It has to stay distinct from an empty string, which is the valid
    // result for empty text.
    std::optional<std::string> bytes;
  };
  // Zero bytes are given with their length, because a string made from the literal alone would end
  // at the first NUL and be empty. "+/+/" is 62, 63, 62, 63 in six-bit groups, which regroup to fb
  // ff bf.
  const std::vector<Case> cases = {
      {"AAA=", std::string("\0\0", 2)},
      {"", std::string()},
      {"aGVsbG8=", std::string("hello")},
      {"aGVsbA==", std::string("hell")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"AAA", std::nullopt},
      {"AA A=", std::nullopt},
      {"AAA=\n", std::nullopt},
      {"AAB=", std::nullopt},       // low bits set
      {"AB==", std::nullopt},       // low bits set
      {"A===", std::nullopt},
      {"AA=A", std::nullopt},
      {"AA==AAAA", std::nullopt},   // padding inside
      {"-_==", std::nullopt},       // URL-safe alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << c.text;
}

// Passes every check of the upload, so a test can spoil single fields and know what caused the
// refusal. Two fields must agree: "AAA=" decodes to two bytes and chunkLength is 2, so changing
// only one of them leads to a refusal.
records::DovrinStorageMoveUploadInput valid_input() {
  records::DovrinStorageMoveUploadInput input;
  input.bodyBase64 = "AAA=";
  input.chunkLength = 2;
  input.contentType = "application/octet-stream";
  input.origin = "https://127.0.0.1:9443/";
  input.path = "/v1/storage/move/private/a.bin";
  input.storageMetadata = "eyJrIjoxfQ";
  input.storageMove = "6f1c0a54-5f7e-4f49-9d8e-0d3c2b1a0f00";
  // 40 + 3 gives 43 characters, the accepted length: the refusal cases try 42 and 44. The tail
  // brings in '-' and '_', which are allowed where '+' and '=' are not.
  input.ticket = std::string(40, 'A') + "-_9";
  return input;
}

TEST(StorageMoveUpload, BuildsThePutWithItsHeadersInOrder) {
  const auto request = build_storage_move_upload(true, valid_input());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->method, auth::Method::put);
  EXPECT_EQ(request->url, "https://127.0.0.1:9443/v1/storage/move/private/a.bin");
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"authorization", "Bearer " + valid_input().ticket},
      {"content-type", "application/octet-stream"},
      {"x-quorlen-chunk-length", "2"},
      {"x-quorlen-storage-move", "6f1c0a54-5f7e-4f49-9d8e-0d3c2b1a0f00"},
      {"x-quorlen-storage-metadata", "eyJrIjoxfQ"},
  };
  // Compared as an ordered list, so a missing, extra, renamed or moved header fails. The refusal
  // test below reads headers by index and depends on this order.
  EXPECT_EQ(request->headers, headers);
  EXPECT_EQ(request->body, std::string("\0\0", 2));
  EXPECT_TRUE(request->has_body);
  EXPECT_EQ(request->timeout, std::chrono::seconds(1800));
}

// The checks run in this order: sign-in, ticket, move metadata with the chunk length, content
// type, route, payload, then payload length. Several cases break two things at once, and the
// sentence shows which check came first: "AAA" with a chunkLength of 9 must report the payload,
// not its length. Moving a check changes the sentence the user gets.
TEST(StorageMoveUpload, RefusesInTheFixedOrder) {
  using Input = records::DovrinStorageMoveUploadInput;
  struct Case {
    const char* what;
    bool signed_in;
    // A plain function pointer is enough, as lambdas without captures convert to it.
    void (*change)(Input&);
    const char* sentence;
  };
  const std::vector<Case> cases = {
      // Signed out wins over every other fault.
      {"signed out", false, [](Input& i) { i.ticket = "x"; i.chunkLength = 0; },
       "Authentication is required."},
      {"short ticket", true, [](Input& i) { i.ticket.pop_back(); i.chunkLength = 0; },
       "The Dovrin access ticket is invalid."},
      {"long ticket", true, [](Input& i) { i.ticket += "A"; }, "The Dovrin access ticket is invalid."},
      {"ticket with =", true, [](Input& i) { i.ticket.back() = '='; },
       "The Dovrin access ticket is invalid."},
      {"ticket with +", true, [](Input& i) { i.ticket.front() = '+'; },
       "The Dovrin access ticket is invalid."},
      {"zero length, empty body", true, [](Input& i) { i.chunkLength = 0; i.bodyBase64 = ""; i.contentType = ""; },
       "Dovrin storage move upload metadata is invalid."},
      {"empty move", true, [](Input& i) { i.storageMove = ""; },
       "Dovrin storage move upload metadata is invalid."},
      {"empty metadata", true, [](Input& i) { i.storageMetadata = ""; },
       "Dovrin storage move upload metadata is invalid."},
      {"move with a line break", true, [](Input& i) { i.storageMove += "\r\nx-evil: 1"; },
       "Dovrin storage move upload metadata is invalid."},
      {"metadata with a NUL", true, [](Input& i) { i.storageMetadata += std::string(1, '\0'); },
       "Dovrin storage move upload metadata is invalid."},
      {"empty content type", true, [](Input& i) { i.contentType = ""; i.origin = "ftp://x"; },
       "Dovrin storage move content type is invalid."},
      {"content type of 257 bytes", true, [](Input& i) { i.contentType = std::string(257, 't'); },
       "Dovrin storage move content type is invalid."},
      {"content type with LF", true, [](Input& i) { i.contentType = "text/plain\nx: y"; },
       "Dovrin storage move content type is invalid."},
      {"content type with CR", true, [](Input& i) { i.contentType = "text/plain\rx: y"; },
       "Dovrin storage move content type is invalid."},
      {"bad origin", true, [](Input& i) { i.origin = "ftp://h"; i.bodyBase64 = "!"; },
       "The Dovrin route is invalid."},
      {"bad payload", true, [](Input& i) { i.bodyBase64 = "AAA"; i.chunkLength = 9; },
       "Dovrin storage move payload is invalid."},
      {"payload with a blank", true, [](Input& i) { i.bodyBase64 = "AA A="; },
       "Dovrin storage move payload is invalid."},
      {"length differs", true, [](Input& i) { i.chunkLength = 3; },
       "Dovrin storage move payload length is invalid."},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh valid input, so one case's change cannot cause the next one's
    // refusal.
    Input input = valid_input();
    c.change(input);
    const auto request = build_storage_move_upload(c.signed_in, input);
    ASSERT_FALSE(request) << c.what;
    EXPECT_EQ(request.error(), c.sentence) << c.what;
  }
  // 256 bytes is the longest content type accepted; the 257-byte case above is refused.
  Input boundary = valid_input();
  boundary.contentType = std::string(256, 't');
  EXPECT_TRUE(build_storage_move_upload(true, boundary));
  // A tab and bytes outside ASCII are header text HTTP carries; they are sent as given.
  Input wide = valid_input();
  wide.contentType = "text/plain;\tname=\"r\xc3\xa9sum\xc3\xa9\"";
  // The bytes c2 85 are U+0085, a control character in UTF-8. They pass in a header value,
  // although the route test refuses the same bytes in a path.
  wide.storageMetadata = "\tmeta\xc2\x85";
  // Three blanks are not an empty value: they pass the check and must arrive untrimmed.
  wide.storageMove = "   ";
  const auto request = build_storage_move_upload(true, wide);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->headers[1].second, wide.contentType);
  EXPECT_EQ(request->headers[3].second, "   ");
  EXPECT_EQ(request->headers[4].second, wide.storageMetadata);
}

// A 200 or 201 is a success whatever its body holds. For the other statuses here the node's own
// "error" text is used if the whole body is one JSON object with a string there; blanks after it
// are allowed, but a second value, as in the "{}" case, is not. Otherwise a fixed sentence carries
// the status number. Further fields such as "limit" are not passed on.
TEST(StorageMoveUpload, AnswersEveryNodeStatus) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {201, "whatever", R"({"error":null,"ok":true,"status":201})"},
      {200, "", R"({"error":null,"ok":true,"status":200})"},
      {413, R"({"error":"Chunk is too large.","limit":5})", R"({"error":"Chunk is too large.","ok":false,"status":413})"},
      {401, "{\"error\":\"Ticket expired.\"} \r\n\t", R"({"error":"Ticket expired.","ok":false,"status":401})"},
      {502, "<html>Bad gateway</html>", R"({"error":"Dovrin request failed (502).","ok":false,"status":502})"},
      {404, "", R"({"error":"Dovrin request failed (404).","ok":false,"status":404})"},
      {400, R"({"error":5})", R"({"error":"Dovrin request failed (400).","ok":false,"status":400})"},
      {400, R"({"error":"a"} {})", R"({"error":"Dovrin request failed (400).","ok":false,"status":400})"},
      // Invalid UTF-8 inside the text is replaced, not a reason to drop the node's words.
      {409, "{\"error\":\"busy \xff\"}", "{\"error\":\"busy \xef\xbf\xbd\",\"ok\":false,\"status\":409}"},
  };
  for (const auto& c : cases) {
    auth::HttpReply reply;
    reply.status = c.status;
    reply.body = c.body;
    // Comparing the serialised text also pins the key order and the explicit null for "error" on
    // success.
    EXPECT_EQ(records::encode(storage_move_upload_result(reply)).dump(), c.answer) << c.status;
  }
}

// A sequence cut short becomes one U+FFFD: e2 82 is a valid start of three bytes, so both go
// together. Bytes that cannot form a valid start are replaced singly: c0 never begins a character,
// giving two marks for c0 af, and a0 may not follow ed (that would be a surrogate), giving three
// for ed a0 80. The well-formed four-byte character is left unchanged.
TEST(StorageMoveUpload, ReplacesEachIllFormedUtf8Run) {
  EXPECT_EQ(utf8_lossy("a\xe2\x82z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace quorlen::dovrin
