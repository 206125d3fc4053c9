/*
 * Answers requests in layers: text becomes a byte vector, bytes become a memory stream, and the
 * stream function sets status, type and headers and finishes the request. Callers must be on the
 * main thread, which the last layer asserts.
 */
#include "app/gtk/scheme_response.hpp"

#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"

namespace quorlen::shell {

void respond_with_stream(WebKitURISchemeRequest* request, int status, std::string_view mime_type,
                         GInputStream* stream, gint64 length, const HeaderList& headers) {
  assert_main_thread();
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  // A string_view need not end in a NUL, but the C calls below need one.
  const std::string type(mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps both values when a name occurs twice in the list.
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // The headers given here are all the page sees: without this one a script's fetch reads
  // no content type, whatever the response's own says.
  if (soup_message_headers_get_one(soup_headers, "Content-Type") == nullptr)
    soup_message_headers_replace(soup_headers, "Content-Type", type.c_str());
  // set_http_headers takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_with_bytes(WebKitURISchemeRequest* request, int status, std::string_view mime_type,
                        std::vector<std::uint8_t> body, const HeaderList& headers) {
  // WebKit may still read the body after this function returns, so the vector moves to the heap
  // and the free function of the GBytes deletes it with the last reference.
  auto* heap = new std::vector<std::uint8_t>(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      heap->data(), heap->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap));
  // Taken from the GBytes because body was moved from above; an empty body gives 0.
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  respond_with_stream(request, status, mime_type, stream.get(), length, headers);
}

void respond_with_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  respond_with_bytes(request, status, "text/plain",
                     std::vector<std::uint8_t>(text.begin(), text.end()), {});
}

}  // namespace quorlen::shell
