#include "dovrin/storage_move_upload.hpp"

#include <chrono>

#include "auth/senders.hpp"
#include "dovrin/base64.hpp"
#include "dovrin/node_error.hpp"
#include "dovrin/route.hpp"

namespace quorlen::dovrin {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kTicketLength = 43;
constexpr std::size_t kContentTypeLimit = 256;

bool is_ticket(std::string_view ticket) {
  if (ticket.size() != kTicketLength) return false;
  for (const char c : ticket) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// CR and LF would end the header line and start another (NUL ends it early): text that
// could inject a header is an input error. A tab and bytes from 0x80 up travel in a header
// value as they are.
bool breaks_header_line(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

Result<auth::HttpRequest> build_storage_move_upload(
    bool signed_in, const records::DovrinStorageMoveUploadInput& input) {
  // Only the flag: the node takes its own ticket, never the session token.
  if (!signed_in) return fail(auth::kAuthRequired);
  if (!is_ticket(input.ticket)) return fail(kTicketInvalid);
  if (input.chunkLength == 0 || input.storageMove.empty() || input.storageMetadata.empty() ||
      breaks_header_line(input.storageMove) || breaks_header_line(input.storageMetadata))
    return fail(kUploadMetadataInvalid);
  if (input.contentType.empty() || input.contentType.size() > kContentTypeLimit ||
      breaks_header_line(input.contentType))
    return fail(kContentTypeInvalid);
  QUORLEN_TRY(url, validate_storage_move_route(input.origin, input.path));
  auto body = decode_base64_strict(input.bodyBase64);
  if (!body) return fail(kPayloadInvalid);
  if (body->size() != input.chunkLength) return fail(kPayloadLengthInvalid);

  auth::HttpRequest request;
  request.method = auth::Method::put;
  request.url = std::move(url);
  request.headers = {
      {"authorization", "Bearer " + input.ticket},
      {"content-type", input.contentType},
      {"x-quorlen-chunk-length", std::to_string(input.chunkLength)},
      {"x-quorlen-storage-move", input.storageMove},
      {"x-quorlen-storage-metadata", input.storageMetadata},
  };
  request.body = std::move(*body);
  request.has_body = true;
  request.timeout = 1800s;
  request.max_body_bytes = kNodeReplyLimit;
  return request;
}

records::StorageMoveUploadResult storage_move_upload_result(const auth::HttpReply& reply) {
  records::StorageMoveUploadResult result;
  result.status = reply.status;
  result.ok = reply.status >= 200 && reply.status <= 299;
  if (!result.ok) result.error = storage_node_error_text(reply.status, reply.body);
  return result;
}

}  // namespace quorlen::dovrin
