/*
 * Encodes and decodes the two CBOR arrays stored inside an object file. Both decoders start with
 * read_payload_array, which settles the encoding, the array type and the item count, so they can
 * index the items without further bounds checks. They then test the fields in array order, and the
 * first failure becomes the refusal. The encoders write the same field order, so a change on one
 * side has to be made on the other.
 */
#include "workspace/object_payload.hpp"

#include <algorithm>

#include "workspace/cbor.hpp"

namespace quorlen::workspace {
namespace {

// Reading accepts either spelling of a kind, but the encoders write only the current one, so an
// object read with the earlier kind changes over when it is next encoded.
bool matches_object_kind(const cbor::Value& item, std::string_view current, std::string_view earlier) {
  return item.is_text() && (item.string_data() == current || item.string_data() == earlier);
}

// The title and document rules know nothing of files; this keeps their display text and ties it to
// the path of the object.
WorkspaceError object_error_from_workspace_error(const std::filesystem::path& path, const WorkspaceError& error) {
  return WorkspaceError::invalid_object(path, error.display());
}

// The frame both payloads share: one deterministic item, an array of `fields` items.
struct PayloadTexts {
  // The two prefixes are followed by the CBOR reader's own description; the other texts are
  // complete sentences.
  std::string_view decode_prefix;
  std::string_view trailing;
  std::string_view reencode_prefix;
  std::string_view not_deterministic;
  std::string_view not_array;
  std::string_view field_count;
};

constexpr PayloadTexts kMetadataTexts{
    "Could not decode CBOR: ",
    "The metadata contains trailing data.",
    "Could not re-encode CBOR: ",
    "The metadata is not deterministically encoded.",
    "The metadata must be a CBOR array.",
    "The metadata has an unexpected field count.",
};
constexpr PayloadTexts kDocumentTexts{
    "Could not decode document CBOR: ",
    "The document contains trailing data.",
    "Could not re-encode document CBOR: ",
    "The document is not deterministically encoded.",
    "The document must be a CBOR array.",
    "The document has an unexpected field count.",
};

WorkspaceResult<cbor::Value> read_payload_array(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> payload,
                                                const PayloadTexts& texts, std::size_t fields,
                                                bool checked_before = false) {
  const auto refuse = [&path](std::string message) {
    return std::unexpected(WorkspaceError::invalid_object(path, std::move(message)));
  };
  // Bytes that passed every check before pass them again: only the decoding is needed.
  auto value = checked_before
                   ? cbor::read(payload, cbor::Strictness::Lenient, cbor::TextCheck::Trusted)
                   : cbor::read(payload, cbor::Strictness::Deterministic);
  if (!value) {
    // Every case returns, because the code below dereferences `value`; a new ReadFailure needs a
    // case of its own here.
    switch (value.error().failure) {
      case cbor::ReadFailure::Malformed:
        return refuse(std::string(texts.decode_prefix) + value.error().description);
      case cbor::ReadFailure::Trailing:
        return refuse(std::string(texts.trailing));
      case cbor::ReadFailure::ReencodeFailed:
        return refuse(std::string(texts.reencode_prefix) + value.error().description);
      case cbor::ReadFailure::NonDeterministic:
        return refuse(std::string(texts.not_deterministic));
    }
  }
  // These two checks also run for a payload checked before, since the decoders index the items on
  // the strength of them.
  if (!value->is_array()) return refuse(std::string(texts.not_array));
  if (value->items().size() != fields) return refuse(std::string(texts.field_count));
  return std::move(*value);
}

}  // namespace

WorkspaceResult<std::vector<std::uint8_t>> encode_object_metadata(const KnowledgeObject& object) {
  cbor::Encoder encoder;
  // The head's count must match the number of items chained after it and the count
  // decode_object_metadata asks for. The title is written as given, and one that isn't already
  // normalized would be refused on reading.
  encoder.array_head(5)
      .text(kKnowledgeObjectKind)
      .unsigned_integer(1)
      .bytes(object.id)
      .text(object.title)
      .unsigned_integer(object.created);
  return encoder.take();
}

WorkspaceResult<std::vector<std::uint8_t>> encode_object_document(std::string_view document) {
  cbor::Encoder encoder;
  encoder.array_head(3).text(kObjectDocumentKind).unsigned_integer(1).text(document);
  return encoder.take();
}

WorkspaceResult<void> decode_object_metadata(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> payload,
                                             KnowledgeObject& object) {
  const auto refuse = [&path](std::string message) {
    return std::unexpected(WorkspaceError::invalid_object(path, std::move(message)));
  };
  auto array = read_payload_array(path, payload, kMetadataTexts, 5);
  if (!array) return std::unexpected(std::move(array).error());
  const auto& items = array->items();

  if (!matches_object_kind(items[0], kKnowledgeObjectKind, kEarlierKnowledgeObjectKind))
    return refuse("The object kind is unsupported.");
  // Two refusals: 70000 is outside the range and so invalid, while 2 is in range but unsupported.
  if (!items[1].unsigned_in(0, 65'535)) return refuse("The metadata version is invalid.");
  if (items[1].argument() != 1) return refuse("The metadata version is unsupported.");

  if (!items[2].is_bytes() || items[2].byte_data().size() != 16) return refuse("The object identifier is invalid.");
  const auto id = items[2].byte_data();
  // The high half of byte 6 is the UUID version (0x7A >> 4 is 7), and a byte 8 from 0x80 to 0xBF
  // has the variant bits 10.
  if ((id[6] >> 4) != 7 || id[8] < 0x80 || id[8] > 0xBF)
    return refuse("The object identifier must be an RFC-compatible UUIDv7.");
  // Fields are stored as they pass, so a later refusal leaves `object` partly filled.
  std::copy(id.begin(), id.end(), object.id.begin());

  if (!items[3].is_text()) return refuse("The object title is invalid.");
  const std::string& stored = items[3].string_data();
  auto title = normalize_object_title(stored);
  if (!title) return std::unexpected(object_error_from_workspace_error(path, title.error()));
  // Normalizing must change nothing: a stored " Plan" trims to "Plan", differs and is refused
  // instead of being quietly repaired.
  if (*title != stored) return refuse("The object title is not in canonical trimmed form.");
  object.title = stored;

  if (items[4].type() != cbor::Type::Unsigned) return refuse("The creation timestamp is invalid.");
  object.created = items[4].argument();
  return {};
}

WorkspaceResult<void> decode_object_document(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> payload,
                                             KnowledgeObject& object, bool checked_before) {
  const auto refuse = [&path](std::string message) {
    return std::unexpected(WorkspaceError::invalid_object(path, std::move(message)));
  };
  auto array = read_payload_array(path, payload, kDocumentTexts, 3, checked_before);
  if (!array) return std::unexpected(std::move(array).error());
  const auto& items = array->items();

  if (!matches_object_kind(items[0], kObjectDocumentKind, kEarlierObjectDocumentKind))
    return refuse("The document kind is unsupported.");
  // Unlike the metadata version, an integer of any size other than 1 is reported as unsupported;
  // only a non-integer is invalid.
  if (!items[1].is_integer()) return refuse("The document version is invalid.");
  if (items[1].type() != cbor::Type::Unsigned || items[1].argument() != 1)
    return refuse("The document version is unsupported.");
  if (!items[2].is_text()) return refuse("The object document is invalid.");
  const std::string& text = items[2].string_data();
  // Skipping the JSON rule relies on the caller's word that these exact bytes passed it; a wrong
  // `checked_before` would let unchecked text into the object.
  if (!checked_before) {
    if (auto valid = validate_object_document_json(text); !valid)
      return std::unexpected(object_error_from_workspace_error(path, valid.error()));
  }
  object.document = text;
  return {};
}

}  // namespace quorlen::workspace
