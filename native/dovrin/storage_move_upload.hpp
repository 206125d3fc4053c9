#pragma once
// One body of a storage move, sent straight to the target node over the transfer client.
#include "app/result.hpp"
#include "auth/http.hpp"
#include "records/dovrin.hpp"

namespace quorlen::dovrin {

// The most bytes of a node's JSON reply read, as on the page's node road: a node's replies
// are records and listings of at most a few megabytes. The 1,800 s limit of a move's upload
// must not let an endless reply grow for half an hour.
inline constexpr std::size_t kNodeReplyLimit = std::size_t{16} << 20;

inline constexpr const char* kTicketInvalid = "The Dovrin access ticket is invalid.";
inline constexpr const char* kUploadMetadataInvalid =
    "Dovrin storage move upload metadata is invalid.";
inline constexpr const char* kContentTypeInvalid = "Dovrin storage move content type is invalid.";
inline constexpr const char* kPayloadInvalid = "Dovrin storage move payload is invalid.";
inline constexpr const char* kPayloadLengthInvalid =
    "Dovrin storage move payload length is invalid.";
inline constexpr const char* kUploadInterrupted = "Dovrin upload connection was interrupted.";

// Runs every check of an upload in its fixed order and gives the PUT to send, or the
// sentence of the first check that failed. Nothing is sent before all of them pass.
Result<auth::HttpRequest> build_storage_move_upload(bool signed_in,
                                                    const records::DovrinStorageMoveUploadInput& input);

// The answer for a node's reply: any status is an answer, never a failure.
records::StorageMoveUploadResult storage_move_upload_result(const auth::HttpReply& reply);

}  // namespace quorlen::dovrin
