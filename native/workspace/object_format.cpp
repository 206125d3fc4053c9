/*
 * Converts knowledge objects to and from their binary file form: a header, a table of section
 * descriptors, then the payloads. Encoding checks the content, lays the sections end to end and
 * stores a BLAKE3 digest for each. Reading opens the file without following links, limits its size
 * and decodes it; decoding settles bounds, digests and layout before it interprets any payload,
 * and finally compares the path with the identifier. Both directions share a record of document
 * digests that have already passed validation, which tells the document decoder when a check was
 * done before.
 */
#include "workspace/object_format.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "text/unicode.hpp"
#include "workspace/blake3_digest.hpp"
#include "workspace/object_json_shape.hpp"
#include "workspace/object_payload.hpp"
#include "workspace/safe_file.hpp"
#include "workspace/validated_sections.hpp"

namespace quorlen::workspace {
namespace {

// Four bytes of magic, two of version and two of section count.
constexpr std::size_t kHeaderSize = 8;
// Kind, version, flags and a reserved field take two bytes each, offset and length four each,
// which leaves 32 bytes for the digest.
constexpr std::size_t kDescriptorSize = 48;
constexpr std::size_t kDocumentJsonDepth = 128;

// Numbers are stored with the high byte first, so 01 02 reads as 258 on any host. Working byte by
// byte also avoids any alignment requirement.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened to 32 unsigned bits before the shift; as a signed int, a first byte of
  // 0x80 or more would not fit after moving 24 places.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
void put16(std::uint8_t* p, std::uint16_t v) {
  // The cast keeps the low eight bits, so 0x0102 is stored as 01 02.
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A control character: below U+0020, or U+007F to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// A section waiting to be written. Flag 1 marks it as required, so a reader that does not know its
// kind must refuse the file. The version is absent because the encoder writes 1 for every section.
struct Section {
  std::uint16_t kind;
  std::uint16_t flags;
  std::vector<std::uint8_t> payload;
};

}  // namespace

WorkspaceResult<std::string> normalize_object_title(std::string_view text) {
  // Trimming comes first, so a title of spaces counts as empty and outer whitespace does not use
  // up the limit. The limit is in bytes: 100 letters of two bytes each take 200. File-name
  // characters such as "/" are allowed, because the file path comes from the identifier.
  std::string trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(WorkspaceError::invalid_object_title("Enter an object title."));
  if (trimmed.size() > kObjectTitleLimit)
    return std::unexpected(
        WorkspaceError::invalid_object_title("Object titles must be 200 bytes or fewer."));
  if (has_control_character(trimmed))
    return std::unexpected(
        WorkspaceError::invalid_object_title("Object titles cannot contain control characters."));
  return trimmed;
}

WorkspaceResult<void> validate_object_document_json(std::string_view text) {
  // The cheap size test runs before the search and the JSON check, so neither has to work through
  // an oversized text.
  if (text.size() > kObjectDocumentTextLimit)
    return std::unexpected(
        WorkspaceError::invalid_object_document("Object documents must be 196608 bytes or fewer."));
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(
        WorkspaceError::invalid_object_document("Object documents cannot contain null characters."));
  switch (check_versioned_elements_json(text, kDocumentJsonDepth)) {
    case JsonShape::invalid_json:
      return std::unexpected(
          WorkspaceError::invalid_object_document("The object document must be valid JSON."));
    case JsonShape::unsupported_schema:
      return std::unexpected(
          WorkspaceError::invalid_object_document("The object document schema is unsupported."));
    case JsonShape::versioned_elements:
      break;
  }
  return {};
}

WorkspaceResult<std::vector<std::uint8_t>> encode_knowledge_object(const KnowledgeObject& object) {
  std::vector<Section> sections;
  auto metadata = encode_object_metadata(object);
  if (!metadata) return std::unexpected(std::move(metadata).error());
  // Kind 1 with the required flag; the decoder refuses metadata without that flag.
  sections.push_back({1, 1, std::move(*metadata)});
  // An empty document is stored as no section at all, and decoding such a file leaves the document
  // unset.
  if (!object.document.empty()) {
    if (auto valid = validate_object_document_json(object.document); !valid)
      return std::unexpected(std::move(valid).error());
    auto document = encode_object_document(object.document);
    if (!document) return std::unexpected(std::move(document).error());
    // The text rule and the payload limit differ by the CBOR framing; a document that
    // would be stored beyond the reader's limit is refused here with the rule's sentence,
    // so every object written can be read back.
    if (document->size() > kObjectDocumentPayloadLimit)
      return std::unexpected(
          WorkspaceError::invalid_object_document("Object documents must be 196608 bytes or fewer."));
    sections.push_back({2, 0, std::move(*document)});
  }
  if (sections.size() > 0xFFFF) return std::unexpected(WorkspaceError::encode_failed("Too many object sections."));

  // Offsets count from the start of the file. With two sections the table ends at 8 + 2 * 48 =
  // 104, so payloads of 40 and 100 bytes start at 104 and 144 and the file has 244 bytes.
  const std::size_t table_end = kHeaderSize + kDescriptorSize * sections.size();
  std::size_t total = table_end;
  for (const auto& s : sections) total += s.payload.size();
  std::vector<std::uint8_t> out(total);
  std::memcpy(out.data(), "QKO\0", 4);
  put16(out.data() + 4, 1);
  put16(out.data() + 6, static_cast<std::uint16_t>(sections.size()));

  // Kept in 64 bits so that a position beyond the 32-bit field is noticed rather than wrapped.
  std::uint64_t offset = table_end;
  std::uint8_t* descriptor = out.data() + kHeaderSize;
  for (const auto& s : sections) {
    if (offset > 0xFFFFFFFFull) return std::unexpected(WorkspaceError::encode_failed("Object offset is too large."));
    if (s.payload.size() > 0xFFFFFFFFull)
      return std::unexpected(WorkspaceError::encode_failed("Object section is too large."));
    put16(descriptor, s.kind);
    put16(descriptor + 2, 1);
    put16(descriptor + 4, s.flags);
    put16(descriptor + 6, 0);
    put32(descriptor + 8, static_cast<std::uint32_t>(offset));
    put32(descriptor + 12, static_cast<std::uint32_t>(s.payload.size()));
    // The digest covers the payload alone, not the descriptor, and the decoder computes it over
    // the same range.
    const Blake3Digest digest = blake3_digest(s.payload);
    std::memcpy(descriptor + 16, digest.data(), digest.size());
    // The document was checked above: a later read of these bytes need not check it again.
    if (s.kind == 2) validated_sections::remember(digest);
    descriptor += kDescriptorSize;
    offset += s.payload.size();
  }
  // The payloads follow in table order with nothing between them, matching the offsets above; the
  // decoder refuses gaps and overlaps.
  std::uint8_t* payload = out.data() + table_end;
  for (const auto& s : sections) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.payload.empty()) std::memcpy(payload, s.payload.data(), s.payload.size());
    payload += s.payload.size();
  }
  return out;
}

// Builds a path relative to the workspace from the hex digest of the identifier. A digest starting
// "3fa9" gives "objects/3f/a9/3fa9….qko", so files spread over two levels of folders. Changing
// this scheme would make existing files fail the path check in decode_knowledge_object.
std::filesystem::path knowledge_object_path(const Uuid& id) {
  const std::string h = blake3_hex(blake3_digest(id));
  return std::filesystem::path("objects") / h.substr(0, 2) / h.substr(2, 2) / (h + ".qko");
}

WorkspaceResult<KnowledgeObject> read_knowledge_object(const std::filesystem::path& path) {
  auto opened = open_regular_no_follow(path);
  if (!opened) {
    // Each stage gets its own message, so a failed open, a failed inspection and something that is
    // not a regular file can be told apart.
    switch (opened.error().stage) {
      case OpenStage::Open:
        return std::unexpected(workspace_io_error("open the knowledge object without following links", path,
                                                  std::move(opened.error().error)));
      case OpenStage::Inspect:
        return std::unexpected(
            workspace_io_error("inspect the opened knowledge object", path, std::move(opened.error().error)));
      case OpenStage::NotRegular:
        return std::unexpected(WorkspaceError::invalid_object(path, "The object is not a regular file."));
    }
  }
  // Refuses a file already known to be too large before reading it. The size and the bytes come
  // from the same opened file, so replacing the path in between does not mix two files.
  if (opened->size > kObjectFileLimit)
    return std::unexpected(WorkspaceError::invalid_object(path, "The object exceeds the supported size limit."));
  // One byte past the limit tells a file that grew since it was inspected.
  auto bytes = read_at_most(opened->fd.get(), kObjectFileLimit + 1);
  if (!bytes) return std::unexpected(workspace_io_error("read the knowledge object", path, std::move(bytes).error()));
  if (bytes->size() > kObjectFileLimit)
    return std::unexpected(WorkspaceError::invalid_object(path, "The object exceeds the supported size limit."));
  return decode_knowledge_object(path, *bytes);
}

WorkspaceResult<KnowledgeObject> decode_knowledge_object(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes) {
  const auto refuse = [&path](std::string message) {
    return std::unexpected(WorkspaceError::invalid_object(path, std::move(message)));
  };
  // Must precede the fixed-offset reads below, which assume eight bytes.
  if (bytes.size() < kHeaderSize) return refuse("The object file is truncated.");
  if (std::memcmp(bytes.data(), "QKO\0", 4) != 0) return refuse("The object magic is unsupported.");
  if (be16(bytes.data() + 4) != 1) return refuse("The object version is unsupported.");
  const std::size_t count = be16(bytes.data() + 6);
  // The upper bound also protects the fixed-size arrays below, which have room for
  // kObjectSectionLimit entries.
  if (count == 0 || count > kObjectSectionLimit)
    return refuse("The object section count is invalid or exceeds the supported limit.");
  const std::size_t table_end = kHeaderSize + kDescriptorSize * count;
  if (bytes.size() < table_end) return refuse("The section table is truncated.");

  struct Descriptor {
    std::uint16_t kind, version, flags;
    std::uint64_t start, end;
    Blake3Digest digest;
  };
  std::array<Descriptor, kObjectSectionLimit> table{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* d = bytes.data() + kHeaderSize + kDescriptorSize * i;
    Descriptor& entry = table[i];
    entry.kind = be16(d);
    entry.version = be16(d + 2);
    entry.flags = be16(d + 4);
    const std::uint16_t reserved = be16(d + 6);
    entry.start = be32(d + 8);
    entry.end = entry.start + be32(d + 12);  // 64-bit: cannot overflow
    if (entry.flags > 1 || reserved != 0) return refuse("A section descriptor contains unsupported flags.");
    // Together with the 64-bit end, this guarantees table_end <= start <= end <= file size, which
    // the subspan calls here and below rely on.
    if (entry.start < table_end || entry.end > bytes.size())
      return refuse("A section lies outside the object payload bounds.");
    // Computed from the actual bytes and kept, because the document's digest is looked up again
    // further down.
    entry.digest = blake3_digest(bytes.subspan(entry.start, entry.end - entry.start));
    if (std::memcmp(entry.digest.data(), d + 16, entry.digest.size()) != 0)
      return refuse("A section checksum does not match.");
  }

  // The ranges are sorted in a copy, so descriptors may appear in any order and the table keeps
  // its own.
  std::array<std::pair<std::uint64_t, std::uint64_t>, kObjectSectionLimit> ranges{};
  for (std::size_t i = 0; i < count; ++i) ranges[i] = {table[i].start, table[i].end};
  std::sort(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(count));
  std::uint64_t cursor = table_end;
  for (std::size_t i = 0; i < count; ++i) {
    // Each section must begin where the previous one ended. With a table end of 104 and a first
    // section ending at 144, a second start of 140 is an overlap and 150 a gap. An empty section
    // sorts ahead of a longer one with the same start and so passes.
    if (ranges[i].first != cursor) return refuse("Object sections overlap or leave unreferenced data.");
    cursor = ranges[i].second;
  }
  // The sections must also reach the last byte, so every byte of the file belongs to the header,
  // the table or a checksummed section.
  if (cursor != bytes.size()) return refuse("The object contains trailing data.");

  // Both point into the table above and stay null until a section of that kind is found, which is
  // how duplicates and missing metadata are detected.
  const Descriptor* metadata = nullptr;
  const Descriptor* document = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const Descriptor& entry = table[i];
    const std::uint64_t length = entry.end - entry.start;
    if (entry.kind == 1) {
      if (metadata != nullptr) return refuse("The object contains more than one metadata section.");
      if (entry.flags != 1) return refuse("The metadata section must be marked as required.");
      if (entry.version != 1) return refuse("The metadata section version is unsupported.");
      if (length > kObjectMetadataLimit) return refuse("The object metadata exceeds the supported size limit.");
      metadata = &entry;
    } else if (entry.kind == 2) {
      if (document != nullptr) return refuse("The object contains more than one document section.");
      if (entry.version != 1) return refuse("The document section version is unsupported.");
      if (length > kObjectDocumentPayloadLimit) return refuse("The object document exceeds the size limit.");
      document = &entry;
    } else if (entry.flags == 1) {
      // An unknown section with flag 0 is passed over, which leaves room for optional additions.
      // It has still gone through the bounds, checksum and layout checks.
      return refuse("The object contains an unknown required section.");
    }
  }
  if (metadata == nullptr) return refuse("The required metadata section is missing.");

  KnowledgeObject object;
  if (auto decoded = decode_object_metadata(
          path, bytes.subspan(metadata->start, metadata->end - metadata->start), object);
      !decoded)
    return std::unexpected(std::move(decoded).error());
  if (document != nullptr) {
    // Equal digests mean equal bytes, so a document accepted earlier, by this reader or by the
    // encoder, is reported to its decoder as already checked.
    const bool checked_before = validated_sections::contains(document->digest);
    if (auto decoded = decode_object_document(
            path, bytes.subspan(document->start, document->end - document->start), object,
            checked_before);
        !decoded)
      return std::unexpected(std::move(decoded).error());
    // Reached only after decoding succeeded, so a refused document never enters the record.
    if (!checked_before) validated_sections::remember(document->digest);
  }

  // The file must sit exactly where its identifier places it: a copy in another shard,
  // a renamed file or an upper-case extension is refused.
  const std::filesystem::path expected = knowledge_object_path(object.id);
  std::vector<std::filesystem::path> tail;
  for (const auto& component : path) tail.push_back(component);
  // The expected path has four components: "objects", two shard folders and the file name. A
  // shorter path cannot match, and testing this first keeps the step back from the end in range.
  bool matches = tail.size() >= 4;
  if (matches) {
    // Only the last four components are compared, so the workspace may lie anywhere. The
    // comparison is byte for byte and therefore case-sensitive.
    auto it = tail.end() - 4;
    for (const auto& component : expected) {
      if (component.native() != it->native()) {
        matches = false;
        break;
      }
      ++it;
    }
  }
  if (!matches) return refuse("The object path does not match its identifier.");
  return object;
}

}  // namespace quorlen::workspace
