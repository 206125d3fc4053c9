#pragma once
// The two CBOR payloads of an object file: metadata (kind, version, identifier, title,
// creation time) and document (kind, version, JSON text).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "workspace/errors.hpp"
#include "workspace/object_format.hpp"

namespace quorlen::workspace {

WorkspaceResult<std::vector<std::uint8_t>> encode_object_metadata(const KnowledgeObject& object);
WorkspaceResult<std::vector<std::uint8_t>> encode_object_document(std::string_view document);

// Fill the identifier, title and creation time, or the document, of `object`; refusals are
// InvalidObject at `path`. A document payload `checked_before` (its exact bytes passed
// every check in this process) is only decoded.
WorkspaceResult<void> decode_object_metadata(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> payload,
                                             KnowledgeObject& object);
WorkspaceResult<void> decode_object_document(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> payload,
                                             KnowledgeObject& object, bool checked_before = false);

}  // namespace quorlen::workspace
