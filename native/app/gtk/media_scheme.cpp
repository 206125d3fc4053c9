/*
 * Serves media files to the page in answer to URI scheme requests, whole or as one byte range. A
 * request is checked on the main loop, where its path and Range header are copied out; the file is
 * then opened and read on the blocking executor, and the result returns through post_to_main as
 * one of four outcomes. WebKit objects are used only on the main loop, so the reading step works
 * on plain strings and yields plain data.
 */
#include "app/gtk/media_scheme.hpp"

#include <gio/gunixinputstream.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/assets/byte_ranges.hpp"
#include "app/assets/mime_types.hpp"
#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/scheme_response.hpp"

namespace quorlen::shell {

namespace assets = app::assets;

namespace {

// What the blocking read produced, answered on the main loop.
struct Refused {
  int status;
  std::string sentence;
};
struct Whole {
  int fd;  // handed to a stream that closes it
  std::uint64_t size;
};
struct Slice {
  std::vector<std::uint8_t> bytes;
  std::string content_range;
};
struct OutOfRange {
  std::uint64_t size;
};
using Outcome = std::variant<Refused, Whole, Slice, OutOfRange>;

// Blocks on file access and touches no WebKit object, so it can run off the main loop. Each
// failure becomes an outcome with its own status rather than an exception.
Outcome read_media(const assets::MediaScope& scope, const std::string& path,
                   const std::optional<std::string>& range_header) {
  auto resolved = scope.resolve(path);
  if (!resolved)
    return Refused{resolved.error().kind == assets::MediaRefusal::kNotFound ? 404 : 403,
                   resolved.error().sentence};
  auto file = assets::MediaFile::open(*resolved);
  if (!file)
    return Refused{file.error().kind == assets::MediaRefusal::kNotFound ? 404 : 403,
                   file.error().sentence};
  // Neither alternative tested below means that the whole file is sent, as when there is no range
  // to honour.
  const auto request = assets::parse_range(
      range_header ? std::optional<std::string_view>(*range_header) : std::nullopt, file->size(),
      MediaScheme::kMaxSlice);
  if (std::holds_alternative<assets::Unsatisfiable>(request)) return OutOfRange{file->size()};
  if (const auto* range = std::get_if<assets::ByteRange>(&request)) {
    auto bytes = file->read(range->first, range->length());
    if (!bytes) return Refused{500, bytes.error()};
    // The range is rebuilt from the bytes really read, which may be fewer than asked: 50 bytes
    // read from offset 100 are reported as 100 to 149.
    assets::ByteRange served{range->first, range->first + bytes->size() - 1};
    if (bytes->empty()) return OutOfRange{file->size()};
    return Slice{std::move(*bytes), assets::content_range(served, file->size())};
  }
  // The size is taken first, because release gives the descriptor away; from then on the outcome
  // carries it.
  const std::uint64_t size = file->size();
  return Whole{file->release(), size};
}

}  // namespace

void MediaScheme::register_on(WebKitWebContext* context) {
  // WebKit keeps the bare pointer with no destroy notify, so this object must outlive the
  // context's use of the scheme.
  webkit_web_context_register_uri_scheme(context, kMediaScheme, &MediaScheme::handle, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kMediaScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kMediaScheme);
}

void MediaScheme::handle(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MediaScheme*>(data);
  // The cache holds the user's conversations' videos: a page the view was sent to, which is
  // not the shell's own, may not read them.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  // The slash after the origin keeps out a longer host or port that merely begins with the same
  // text. A view without an address is refused too.
  if (page == nullptr || !std::string_view(page).starts_with(std::string(kPageOrigin) + "/")) {
    respond_with_text(request, 403, "The media cache is open only to the client's own page.");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
  // The reference keeps the request alive across both thread hops until it has been answered.
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);

  asio::post(self->runtime_.blocking(), [self, path = std::move(path), range = std::move(range),
                                         held = std::move(held)]() mutable {
    Outcome outcome = read_media(self->scope_, path, range);
    const std::string mime(assets::mime_type_for(path));
    post_to_main([held = std::move(held), outcome = std::move(outcome), mime]() mutable {
      WebKitURISchemeRequest* req = held.get();
      const HeaderList base{{"Accept-Ranges", "bytes"}, {"Access-Control-Allow-Origin", "*"}};
      if (auto* refused = std::get_if<Refused>(&outcome)) {
        respond_with_text(req, refused->status, refused->sentence);
      } else if (auto* whole = std::get_if<Whole>(&outcome)) {
        // TRUE makes the stream own the descriptor and close it, so nothing here closes it.
        auto stream = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(whole->fd, TRUE));
        respond_with_stream(req, 200, mime, stream.get(), static_cast<gint64>(whole->size), base);
      } else if (auto* slice = std::get_if<Slice>(&outcome)) {
        HeaderList headers = base;
        headers.emplace_back("Content-Range", slice->content_range);
        respond_with_bytes(req, 206, mime, std::move(slice->bytes), headers);
      } else {
        HeaderList headers = base;
        headers.emplace_back("Content-Range",
                             "bytes */" + std::to_string(std::get<OutOfRange>(outcome).size));
        respond_with_bytes(req, 416, "text/plain", {}, headers);
      }
    });
  });
}

}  // namespace quorlen::shell
