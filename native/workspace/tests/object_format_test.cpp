/*
 * Checks the binary object format from both sides: what the writer produces, byte for byte, and
 * which sentence the reader gives for each malformed input. Small builders assemble files from
 * parts that are already encoded, so a test can spoil one field while offsets, lengths and digests
 * still agree with the rest. Most tests pass those bytes straight to the decoder together with a
 * path that need not exist, because the path is checked against the identifier. The last fixture
 * writes real files to reach the checks made on opening. The record of documents already checked
 * is shared by the whole process, so the test that depends on it clears it first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "workspace/blake3_digest.hpp"
#include "workspace/cbor.hpp"
#include "workspace/object_format.hpp"
#include "workspace/validated_sections.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte and ignores a lone last digit; std::stoi throws on text that does not
// start with a hex digit.
Bytes unhex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}
// The left side is taken by value, so the caller's bytes stay unchanged and the result can be
// chained, as in head + item + item.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A version-7 identifier of the example's millisecond.
const Uuid kId = {0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x00, 0x70, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
// In hexadecimal this is 018bcfe56800, the same six bytes that open kId.
constexpr std::uint64_t kCreated = 1'700'000'000'000;

// Each of these helpers returns one complete CBOR item. A field can therefore be swapped for an
// item of another type, such as text where an integer belongs, without touching its neighbours.
Bytes enc_text(std::string_view t) { return cbor::Encoder().text(t).take(); }
Bytes enc_uint(std::uint64_t v) { return cbor::Encoder().unsigned_integer(v).take(); }
Bytes enc_int(std::int64_t v) { return cbor::Encoder().integer(v).take(); }
Bytes enc_bytes(std::span<const std::uint8_t> b) { return cbor::Encoder().bytes(b).take(); }

// The metadata payload as five encoded items, valid by default. Because the fields hold raw bytes,
// a test can also put in encodings that the encoder would not choose, such as 18 01 for the number
// 1. The head 0x85 is fixed at five items, so a case with another count has to build its own
// array.
struct Meta {
  Bytes kind = enc_text("quorlen.knowledge-object");
  Bytes version = enc_uint(1);
  Bytes id = enc_bytes(kId);
  Bytes title = enc_text("Notes");
  Bytes created = enc_uint(kCreated);
  Bytes bytes() const { return cat({{0x85}, kind, version, id, title, created}); }
};
// The document payload, built in the same way under the three-item head 0x83.
struct Doc {
  Bytes kind = enc_text("quorlen.object-document");
  Bytes version = enc_uint(1);
  Bytes text = enc_text(R"({"version":1,"elements":[]})");
  Bytes bytes() const { return cat({{0x83}, kind, version, text}); }
};

// One section as the builder should write it; the defaults describe a valid, required metadata
// section. The optional offset and length, and the digest switch, change only what the descriptor
// claims. The payload itself is written unchanged, which is how a test makes table and contents
// disagree.
struct Sec {
  std::uint16_t kind = 1, version = 1, flags = 1, reserved = 0;
  Bytes payload = Meta().bytes();
  std::optional<std::uint32_t> offset{}, length{};
  bool bad_digest = false;
};

// Writes the 8-byte header, then one 48-byte descriptor for each section, then the payloads in
// table order. A descriptor is four 16-bit fields, two 32-bit fields and a 32-byte digest: 8 + 8 +
// 32. A given count replaces only the number in the header, so it can promise more descriptors
// than follow.
Bytes build(const std::vector<Sec>& sections, std::optional<std::uint16_t> count = {}) {
  const std::size_t n = count.value_or(static_cast<std::uint16_t>(sections.size()));
  Bytes out = {'Q', 'K', 'O', 0, 0, 1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  // The first payload starts right after the table: at 56 for one section and at 104 for two.
  std::uint32_t offset = static_cast<std::uint32_t>(8 + 48 * sections.size());
  // Numbers are stored with the high byte first, so a length of 60 ends up as 00 00 00 3c.
  const auto put16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v >> 16));
    put16(static_cast<std::uint16_t>(v));
  };
  for (const auto& s : sections) {
    put16(s.kind);
    put16(s.version);
    put16(s.flags);
    put16(s.reserved);
    put32(s.offset.value_or(offset));
    put32(s.length.value_or(static_cast<std::uint32_t>(s.payload.size())));
    auto digest = blake3_digest(s.payload);
    // One flipped bit is enough to break the match while the payload stays valid.
    if (s.bad_digest) digest[0] ^= 1;
    out.insert(out.end(), digest.begin(), digest.end());
    // Advances by the real payload size even when the descriptor claims another length, so later
    // sections keep their correct default offsets.
    offset += static_cast<std::uint32_t>(s.payload.size());
  }
  for (const auto& s : sections) out.insert(out.end(), s.payload.begin(), s.payload.end());
  return out;
}

const fs::path kWorkspace = "/library/Notes.qkw";
fs::path object_file() { return kWorkspace / knowledge_object_path(kId); }

// Turns both outcomes into text, so that accepted and refused files can be compared in the same
// way.
std::string refusal(const Bytes& bytes, const fs::path& path = object_file()) {
  auto read = decode_knowledge_object(path, bytes);
  if (read) return "accepted";
  return read.error().display();
}

TEST(ObjectFormat, WorkedExampleIsByteForByte) {
  KnowledgeObject object{kId, "Notes", kCreated, "", std::nullopt};
  auto encoded = encode_knowledge_object(object);
  ASSERT_TRUE(encoded.has_value());
  // Header, one descriptor (kind 1, version 1, required, offset 56, length 60), the digest
  // of the payload as b3sum computes it, then the 60-byte metadata payload.
  const Bytes expected = unhex(
      "514b4f0000010001"
      "0001000100010000000000380000003c"
      "e4bd501d0a766d4591ae188afb0471a28152325618f59b730dbef494a7b42497"
      "85781871756f726c656e2e6b6e6f776c656467652d6f626a6563740150018bcfe5680070008000000000000001"
      "654e6f7465731b0000018bcfe56800");
  // 8 bytes of header, 48 of descriptor and 60 of payload. The payload is the array head (1), kind
  // (26), version (1), identifier (17), title (6) and timestamp (9).
  ASSERT_EQ(expected.size(), 116u);
  EXPECT_EQ(*encoded, expected);

  auto read = decode_knowledge_object(object_file(), *encoded);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->id, kId);
  EXPECT_EQ(read->title, "Notes");
  EXPECT_EQ(read->created, kCreated);
  // The header above counts a single section: an empty document is stored as no document section
  // and reads back as empty text.
  EXPECT_EQ(read->document, "");
}

// The first two bytes of the hash, 8a and ca, name the two folder levels, and the file name
// repeats the full hash.
TEST(ObjectFormat, ObjectPathComesFromTheIdentifierHash) {
  // b3sum of the 16 identifier bytes.
  EXPECT_EQ(knowledge_object_path(kId),
            fs::path("objects/8a/ca/8aca14211ba94c609428ba6fb75f1aa6a0abcd7bf4e2d72993fc8a9826b38664.qko"));
}

TEST(ObjectFormat, DocumentAddsASecondSectionAndReadsBack) {
  const std::string document = R"({"elements":[],"version":1,"frame":{"width":400,"height":300}})";
  KnowledgeObject object{kId, "Notes", kCreated, document, std::nullopt};
  auto encoded = encode_knowledge_object(object);
  ASSERT_TRUE(encoded.has_value());
  // Byte 7 is the low byte of the section count, here metadata plus document.
  EXPECT_EQ((*encoded)[7], 2);
  auto read = decode_knowledge_object(object_file(), *encoded);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->document, document);
}

// The text rule admits 196,608 bytes but the stored payload adds 31 bytes of framing; the
// writer refuses what the reader could not read back.
TEST(ObjectFormat, WriterOnlyAcceptsDocumentsThatReadBack) {
  // The opening text takes 34 bytes and the ending 2, so a size below 36 would wrap the unsigned
  // subtraction.
  const auto document_of = [](std::size_t size) {
    std::string text = R"({"version":1,"elements":[],"pad":")";
    text += std::string(size - text.size() - 2, 'a');
    text += "\"}";
    return text;
  };
  // The 31 bytes are the array head (1), the kind text with its head (24), the version (1) and a
  // five-byte text head, which CBOR needs for lengths above 65,535.
  const std::size_t largest = 196'608 - 31;
  for (std::size_t size : {largest - 1, largest}) {
    auto encoded = encode_knowledge_object({kId, "Notes", kCreated, document_of(size), std::nullopt});
    ASSERT_TRUE(encoded.has_value()) << size;
    auto read = decode_knowledge_object(object_file(), *encoded);
    ASSERT_TRUE(read.has_value()) << size << ": " << read.error().display();
    EXPECT_EQ(read->document.size(), size);
  }
  // The first two sizes satisfy the text rule and fail only because of the framing; the third
  // breaks the text rule itself. All of them get the same sentence, whose number is the limit for
  // the text.
  for (std::size_t size : {largest + 1, std::size_t{196'608}, std::size_t{196'609}}) {
    auto encoded = encode_knowledge_object({kId, "Notes", kCreated, document_of(size), std::nullopt});
    ASSERT_FALSE(encoded.has_value()) << size;
    EXPECT_EQ(encoded.error().display(), "Object documents must be 196608 bytes or fewer.");
  }
}

TEST(ObjectFormat, EarlierKindTextsAreReadAndWrittenBackCurrent) {
  Meta meta;
  meta.kind = enc_text("tessavine.knowledge-object");
  Doc doc;
  doc.kind = enc_text("tessavine.object-document");
  // build computes digests and offsets from these payloads, so nothing but the two kind texts sets
  // the file apart from a current one.
  const Bytes file = build({Sec{.payload = meta.bytes()}, Sec{.kind = 2, .flags = 0, .payload = doc.bytes()}});
  auto read = decode_knowledge_object(object_file(), file);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  // The kind text is not carried over from the file that was read: encoding the decoded object
  // writes the current texts, so saving an old object converts it.
  auto again = encode_knowledge_object(*read);
  ASSERT_TRUE(again.has_value());
  const std::string text(again->begin(), again->end());
  EXPECT_NE(text.find("quorlen.knowledge-object"), std::string::npos);
  EXPECT_NE(text.find("quorlen.object-document"), std::string::npos);
  EXPECT_EQ(text.find("tessavine"), std::string::npos);
}

TEST(ObjectFormat, ToleratedLayoutsAreAccepted) {
  // An unknown kind is skipped when its flags are 0, whatever its version. The same kind with
  // flags 1 is refused in the table of faults below.
  const Sec unknown{.kind = 7, .version = 9, .flags = 0, .payload = Bytes{1, 2, 3}};
  const Sec empty_unknown{.kind = 7, .flags = 0, .payload = {}};
  // A document section may be marked required or not, whereas metadata has to be marked required.
  const Sec document_required{.kind = 2, .flags = 1, .payload = Doc().bytes()};
  EXPECT_EQ(refusal(build({Sec{}, unknown})), "accepted");
  EXPECT_EQ(refusal(build({Sec{}, empty_unknown})), "accepted");
  EXPECT_EQ(refusal(build({Sec{}, document_required})), "accepted");
  // Payloads in another order than the table's.
  {
    const Bytes meta = Meta().bytes();
    const std::uint32_t table_end = 8 + 96;
    // The table ends at 104. The unknown section claims 104 to 107 and the metadata starts at 107,
    // although the metadata comes first in the table. build still writes the payloads in table
    // order, so they are cut off and appended again in the claimed order. The digests cover
    // payloads only and stay correct after the move.
    Bytes reordered = build({Sec{.offset = table_end + 3}, Sec{unknown.kind, unknown.version, 0, 0, unknown.payload, table_end}});
    // Move the payloads: unknown first, metadata after.
    reordered.resize(table_end);
    reordered.insert(reordered.end(), unknown.payload.begin(), unknown.payload.end());
    reordered.insert(reordered.end(), meta.begin(), meta.end());
    EXPECT_EQ(refusal(reordered), "accepted");
  }
  // A file of exactly the size limit.
  Sec padding{.kind = 7, .flags = 0};
  // Leaves 261,980 bytes of padding: the limit less 8 for the header, 96 for two descriptors and
  // 60 for the metadata.
  padding.payload.assign(262'144 - 8 - 96 - Meta().bytes().size(), 0);
  const Bytes largest = build({Sec{}, padding});
  ASSERT_EQ(largest.size(), 262'144u);
  EXPECT_EQ(refusal(largest), "accepted");
}

// One fixture per refusal, in the order the reader checks them.
TEST(ObjectFormat, ReaderRefusesEachFaultWithItsSentence) {
  const Bytes good = build({Sec{}});
  // Spoils one metadata field and rebuilds the file, so the digest matches and the reader gets as
  // far as that field.
  const auto with = [](auto change) {
    Meta m;
    change(m);
    return build({Sec{.payload = m.bytes()}});
  };
  // The same for the document, beside valid metadata. The version rules differ: 70,000 or -1 is an
  // invalid metadata version but an unsupported document version, where only a value of the wrong
  // type is called invalid.
  const auto with_doc = [](auto change) {
    Doc d;
    change(d);
    return build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = d.bytes()}});
  };
  Bytes bad_magic = good;
  bad_magic[2] = 'X';
  Bytes bad_version = good;
  bad_version[5] = 2;
  // The extra byte lies after the last section, so no descriptor covers it.
  Bytes trailing = good;
  trailing.push_back(0);
  // Runs of zeros would not decode as a metadata or document payload, so getting the size sentence
  // shows that the size is checked before the CBOR.
  Bytes big_meta(16'385, 0);
  Bytes big_doc(196'609, 0);
  const Bytes meta = Meta().bytes();
  // The same five items with an open-ended array head and a closing break byte: valid CBOR, but
  // not the deterministic form.
  const Bytes indefinite = Bytes{0x9f} + Bytes(meta.begin() + 1, meta.end()) + Bytes{0xff};
  // The high half of byte 6 is the UUID version, here 4 in place of 7. The next identifier keeps
  // version 7 but sets the top bits of byte 8 to 11, where the RFC variant needs 10.
  const Uuid v4 = {0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x00, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 1};
  const Uuid bad_variant = {0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x00, 0x70, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 1};

  struct Case {
    std::string name;
    Bytes bytes;
    std::string message;  // after "Invalid knowledge object at <path>: "
    // Set where the message goes on with details from the CBOR decoder; only its beginning is then
    // compared.
    bool prefix = false;
  };
  // Bounds are missed by one: the table ends at 56, so offset 55 falls inside it, and length 61
  // passes the end of a 60-byte payload. Count 33 comes with one descriptor, so the limit is
  // tested before the table size. In the overlap case both descriptors point at 104 and both
  // payloads are identical, so the digests match and the overlap itself is reported. The document
  // with a null has an explicit length of 28, 27 characters plus the null, because a plain literal
  // would stop before it.
  const std::vector<Case> cases = {
      {"7 bytes", Bytes(good.begin(), good.begin() + 7), "The object file is truncated."},
      {"magic", bad_magic, "The object magic is unsupported."},
      {"version", bad_version, "The object version is unsupported."},
      {"count 0", Bytes(good.begin(), good.begin() + 6) + Bytes{0, 0}, "The object section count is invalid or exceeds the supported limit."},
      {"count 33", build({Sec{}}, 33), "The object section count is invalid or exceeds the supported limit."},
      {"table", build({Sec{.payload = {}}}, 2), "The section table is truncated."},
      {"flags 2", build({Sec{.flags = 2}}), "A section descriptor contains unsupported flags."},
      {"reserved", build({Sec{.reserved = 1}}), "A section descriptor contains unsupported flags."},
      {"before table", build({Sec{.offset = 55}}), "A section lies outside the object payload bounds."},
      {"past end", build({Sec{.length = 61}}), "A section lies outside the object payload bounds."},
      {"checksum", build({Sec{.bad_digest = true}}), "A section checksum does not match."},
      {"overlap", build({Sec{}, Sec{.kind = 7, .flags = 0, .payload = Meta().bytes(), .offset = 104}}), "Object sections overlap or leave unreferenced data."},
      {"trailing", trailing, "The object contains trailing data."},
      {"two metadata", build({Sec{}, Sec{}}), "The object contains more than one metadata section."},
      {"metadata optional", build({Sec{.flags = 0}}), "The metadata section must be marked as required."},
      {"metadata version", build({Sec{.version = 2}}), "The metadata section version is unsupported."},
      {"metadata size", build({Sec{.payload = big_meta}}), "The object metadata exceeds the supported size limit."},
      {"two documents", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = Doc().bytes()}, Sec{.kind = 2, .flags = 0, .payload = Doc().bytes()}}), "The object contains more than one document section."},
      {"document version", build({Sec{}, Sec{.kind = 2, .version = 2, .flags = 0, .payload = Doc().bytes()}}), "The document section version is unsupported."},
      {"document size", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = big_doc}}), "The object document exceeds the size limit."},
      {"unknown required", build({Sec{}, Sec{.kind = 7, .payload = {}}}), "The object contains an unknown required section."},
      {"no metadata", build({Sec{.kind = 7, .flags = 0}}), "The required metadata section is missing."},
      // Metadata payload.
      {"metadata CBOR", build({Sec{.payload = {0x1c}}}), "Could not decode CBOR: ", true},
      {"metadata trailing", build({Sec{.payload = Meta().bytes() + Bytes{0}}}), "The metadata contains trailing data."},
      {"metadata long head", with([](Meta& m) { m.version = {0x18, 0x01}; }), "The metadata is not deterministically encoded."},
      {"metadata indefinite", build({Sec{.payload = indefinite}}), "The metadata is not deterministically encoded."},
      {"metadata not array", build({Sec{.payload = {0x01}}}), "The metadata must be a CBOR array."},
      {"metadata count", build({Sec{.payload = Bytes{0x84} + enc_text("a") + enc_uint(1) + enc_bytes(kId) + enc_text("Notes")}}), "The metadata has an unexpected field count."},
      {"kind", with([](Meta& m) { m.kind = enc_text("other.knowledge-object"); }), "The object kind is unsupported."},
      {"version 70000", with([](Meta& m) { m.version = enc_uint(70'000); }), "The metadata version is invalid."},
      {"version -1", with([](Meta& m) { m.version = enc_int(-1); }), "The metadata version is invalid."},
      {"version 2", with([](Meta& m) { m.version = enc_uint(2); }), "The metadata version is unsupported."},
      {"id 15 bytes", with([](Meta& m) { m.id = enc_bytes(std::span(kId).first(15)); }), "The object identifier is invalid."},
      {"id as text", with([](Meta& m) { m.id = enc_text("0123456789abcdef"); }), "The object identifier is invalid."},
      {"id v4", with([&](Meta& m) { m.id = enc_bytes(v4); }), "The object identifier must be an RFC-compatible UUIDv7."},
      {"id variant", with([&](Meta& m) { m.id = enc_bytes(bad_variant); }), "The object identifier must be an RFC-compatible UUIDv7."},
      {"title bytes", with([](Meta& m) { m.title = enc_bytes(Bytes{'a'}); }), "The object title is invalid."},
      {"title empty", with([](Meta& m) { m.title = enc_text("  "); }), "Enter an object title."},
      {"title 201", with([](Meta& m) { m.title = enc_text(std::string(201, 'a')); }), "Object titles must be 200 bytes or fewer."},
      {"title control", with([](Meta& m) { m.title = enc_text("a\tb"); }), "Object titles cannot contain control characters."},
      {"title untrimmed", with([](Meta& m) { m.title = enc_text(" Notes"); }), "The object title is not in canonical trimmed form."},
      {"created negative", with([](Meta& m) { m.created = enc_int(-1); }), "The creation timestamp is invalid."},
      {"created text", with([](Meta& m) { m.created = enc_text("1"); }), "The creation timestamp is invalid."},
      // Document payload.
      {"document CBOR", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = {0x83, 0x1c}}}), "Could not decode document CBOR: ", true},
      {"document trailing", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = Doc().bytes() + Bytes{0}}}), "The document contains trailing data."},
      {"document long head", with_doc([](Doc& d) { d.version = {0x18, 0x01}; }), "The document is not deterministically encoded."},
      {"document not array", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = enc_text("x")}}), "The document must be a CBOR array."},
      {"document count", build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = Bytes{0x82} + enc_text("quorlen.object-document") + enc_uint(1)}}), "The document has an unexpected field count."},
      {"document kind", with_doc([](Doc& d) { d.kind = enc_text("quorlen.knowledge-object"); }), "The document kind is unsupported."},
      {"document version text", with_doc([](Doc& d) { d.version = enc_text("1"); }), "The document version is invalid."},
      {"document version 70000", with_doc([](Doc& d) { d.version = enc_uint(70'000); }), "The document version is unsupported."},
      {"document version -1", with_doc([](Doc& d) { d.version = enc_int(-1); }), "The document version is unsupported."},
      {"document bytes", with_doc([](Doc& d) { d.text = enc_bytes(Bytes{'{', '}'}); }), "The object document is invalid."},
      {"document JSON", with_doc([](Doc& d) { d.text = enc_text("{"); }), "The object document must be valid JSON."},
      {"document schema", with_doc([](Doc& d) { d.text = enc_text(R"({"version":1.0,"elements":[]})"); }), "The object document schema is unsupported."},
      {"document null", with_doc([](Doc& d) { d.text = enc_text(std::string("{\"version\":1,\"elements\":[]}\0", 28)); }), "Object documents cannot contain null characters."},
  };
  const std::string prefix = "Invalid knowledge object at " + object_file().string() + ": ";
  for (const auto& c : cases) {
    const std::string got = refusal(c.bytes);
    if (c.prefix)
      EXPECT_EQ(got.substr(0, prefix.size() + c.message.size()), prefix + c.message) << c.name;
    else
      EXPECT_EQ(got, prefix + c.message) << c.name;
  }

  // The path check comes last: a correct file in another shard or with another name.
  const std::string correct = "Invalid knowledge object at ";
  // Three ways to miss the expected path with correct bytes: another shard folder, an upper-case
  // extension, and the right file name without its folders.
  for (const fs::path& elsewhere :
       {kWorkspace / "objects/00/ca" / object_file().filename(),
        object_file().parent_path() / (object_file().stem().string() + ".QKO"),
        fs::path(object_file().filename())}) {
    EXPECT_EQ(refusal(good, elsewhere), correct + elsewhere.string() + ": The object path does not match its identifier.");
  }
}

// A document is checked in full once per process: later reads of the same section bytes
// skip the JSON and UTF-8 checks. Any other bytes, even the same text framed differently or
// the same frame with one byte changed, are checked again.
TEST(ObjectFormat, OnlyTheSameDocumentBytesSkipTheirChecks) {
  const std::string text = R"({"version":1,"elements":[{"id":"a"}]})";
  // Every variant goes through build and gets a fresh digest, so altered bytes pass the checksum
  // and have to be caught by the document checks.
  const auto doc_with = [](Bytes encoded_text) {
    Doc d;
    d.text = std::move(encoded_text);
    return build({Sec{}, Sec{.kind = 2, .flags = 0, .payload = d.bytes()}});
  };
  const Bytes good = doc_with(enc_text(text));
  // The text is 37 bytes long, so its shortest head is 78 25; this one writes 79 00 25.
  Bytes long_head = Bytes{0x79, 0x00, static_cast<std::uint8_t>(text.size())};  // two length bytes for one
  long_head.insert(long_head.end(), text.begin(), text.end());
  Bytes not_utf8 = enc_text(text);
  // The text ends in a"}]} and the fifth byte from the end is the letter. 0xFF does not occur in
  // UTF-8.
  not_utf8[not_utf8.size() - 5] = 0xFF;  // inside the "a"
  Bytes broken = enc_text(text);
  broken[broken.size() - 1] = '!';  // the closing brace

  const std::string prefix = "Invalid knowledge object at " + object_file().string() + ": ";
  struct Case {
    std::string name;
    Bytes bytes;
    std::string outcome;  // "refused": any sentence of this object
  };
  // The order matters. The valid bytes come first so that they are already recorded as checked
  // when the near copies arrive; a record that matched too loosely would let one of those through.
  const Case cases[] = {
      {"first read", good, "accepted"},
      {"same bytes again", good, "accepted"},
      {"same text, long head", doc_with(long_head), prefix + "The document is not deterministically encoded."},
      {"one byte not UTF-8", doc_with(not_utf8), "refused"},
      {"one byte breaks the JSON", doc_with(broken), prefix + "The object document must be valid JSON."},
  };
  // Earlier tests in this process may have recorded documents, so the record is emptied to make
  // the first read a full check.
  validated_sections::forget_all();
  for (const auto& c : cases) {
    const std::string got = refusal(c.bytes);
    if (c.outcome == "refused")
      EXPECT_TRUE(got.starts_with(prefix)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.outcome) << c.name;
  }
  // Written objects count as checked: reading one back gives the same object either way.
  KnowledgeObject object{kId, "Notes", kCreated, text, std::nullopt};
  const auto encoded = encode_knowledge_object(object);
  ASSERT_TRUE(encoded);
  // This read can use the record left by the encoder. The next one follows another clearing and
  // has to check everything, and both must return the same text.
  const auto warm = decode_knowledge_object(object_file(), *encoded);
  validated_sections::forget_all();
  const auto cold = decode_knowledge_object(object_file(), *encoded);
  ASSERT_TRUE(warm && cold);
  EXPECT_EQ(warm->document, cold->document);
  EXPECT_EQ(warm->document, text);
}

// Puts files at the path the identifier demands, below a temporary folder, so that the checks made
// on opening a file can be reached without the path check getting in the way. Its read helper
// answers "accepted" or the sentence, as refusal does for bytes in memory.
class ObjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. The removal below clears
    // anything an earlier run with the same id left behind.
    root_ = fs::temp_directory_path() / ("object-format-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    path_ = root_ / knowledge_object_path(kId);
    fs::create_directories(path_.parent_path());
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const Bytes& bytes) {
    // Opening the stream empties an existing file, and the temporary stream closes at the end of
    // the statement, so the bytes are written out before the next read.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read() {
    auto r = read_knowledge_object(path_);
    return r ? "accepted" : r.error().display();
  }
  fs::path root_, path_;
};

TEST_F(ObjectFileTest, FileLevelChecks) {
  const std::string at = "Invalid knowledge object at " + path_.string() + ": ";
  write(build({Sec{}}));
  EXPECT_EQ(read(), "accepted");

  Sec padding{.kind = 7, .flags = 0};
  // One byte more than the largest accepted file; the sections are otherwise valid, so only the
  // total size can be at fault.
  padding.payload.assign(262'145 - 8 - 96 - Meta().bytes().size(), 0);
  write(build({Sec{}, padding}));
  EXPECT_EQ(read(), at + "The object exceeds the supported size limit.");

  fs::remove(path_);
  // Only the beginning is compared, because the rest is left open after the colon.
  EXPECT_EQ(read().rfind("Could not open the knowledge object without following links at " + path_.string() + ": ", 0), 0u);

  fs::create_directory(path_);
  EXPECT_EQ(read(), at + "The object is not a regular file.");
  // The directory has to go before a link can be created under the same name.
  fs::remove(path_);

  const fs::path real = root_ / "real.qko";
  std::ofstream(real) << "x";
  // The target is a regular file of one byte. Following the link would lead to contents too short
  // for a header, so this sentence shows that the link itself is refused.
  fs::create_symlink(real, path_);
  EXPECT_EQ(read(), at + "The object is not a regular file.");
}

}  // namespace
}  // namespace quorlen::workspace
