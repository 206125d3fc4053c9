#pragma once
// The knowledge-object file (".qko"): an 8-byte header, a table of 48-byte section
// descriptors each carrying the BLAKE3 digest of its payload, then the payloads. The
// metadata payload and the optional document payload hold one deterministic CBOR item each.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/errors.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {

inline constexpr std::size_t kObjectFileLimit = 262'144;
inline constexpr std::size_t kObjectMetadataLimit = 16'384;
inline constexpr std::size_t kObjectDocumentPayloadLimit = 196'608;
inline constexpr std::size_t kObjectDocumentTextLimit = 196'608;
inline constexpr std::size_t kObjectTitleLimit = 200;
inline constexpr std::size_t kObjectSectionLimit = 32;

inline constexpr std::string_view kKnowledgeObjectKind = "quorlen.knowledge-object";
inline constexpr std::string_view kEarlierKnowledgeObjectKind = "tessavine.knowledge-object";
inline constexpr std::string_view kObjectDocumentKind = "quorlen.object-document";
inline constexpr std::string_view kEarlierObjectDocumentKind = "tessavine.object-document";

struct KnowledgeObject {
  Uuid id{};
  std::string title;     // trimmed
  std::uint64_t created = 0;  // Unix milliseconds
  std::string document;  // JSON text; empty when the object has no document
  std::optional<std::string> warning;
};

// Trims Unicode white space and applies the title limits; InvalidObjectTitle otherwise.
WorkspaceResult<std::string> normalize_object_title(std::string_view text);
// The document rule; InvalidObjectDocument with the rule's sentence otherwise.
WorkspaceResult<void> validate_object_document_json(std::string_view text);

// The file bytes of an object. Refuses a document whose stored payload would not fit the
// reader's limit, so everything written here reads back.
WorkspaceResult<std::vector<std::uint8_t>> encode_knowledge_object(const KnowledgeObject& object);

// "objects" / h[0..2] / h[2..4] / h + ".qko", h the BLAKE3 hex of the identifier bytes.
std::filesystem::path knowledge_object_path(const Uuid& id);

// Opens (never following a link at the last component), reads and checks one object file.
WorkspaceResult<KnowledgeObject> read_knowledge_object(const std::filesystem::path& path);
// The checks of the reader that follow the read, over bytes already in memory; `path` is
// the path the bytes came from (shown in refusals and compared with the identifier).
WorkspaceResult<KnowledgeObject> decode_knowledge_object(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace quorlen::workspace
