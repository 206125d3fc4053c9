#pragma once
// Answers a custom-scheme request with status, MIME type, headers and a body.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlen::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

void respond_with_bytes(WebKitURISchemeRequest* request, int status, std::string_view mime_type,
                        std::vector<std::uint8_t> body, const HeaderList& headers);

// The stream is read by WebKit as it goes; `length` is its size in bytes.
void respond_with_stream(WebKitURISchemeRequest* request, int status, std::string_view mime_type,
                         GInputStream* stream, gint64 length, const HeaderList& headers);

void respond_with_text(WebKitURISchemeRequest* request, int status, std::string_view text);

}  // namespace quorlen::shell
