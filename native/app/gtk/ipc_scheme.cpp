#include "app/gtk/ipc_scheme.hpp"

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "app/answer.hpp"
#include "app/assets/percent_decoding.hpp"
#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/scheme_response.hpp"

namespace quorlen::shell {

using nlohmann::json;

namespace {

struct PendingCall {
  app::Dispatcher* dispatcher;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GOutputStream> sink;
  app::Invocation invocation;
  app::RawBody raw;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

HeaderList cors_headers() {
  return {{"Access-Control-Allow-Origin", kPageOrigin}, {"Vary", "Origin"}};
}

void answer(WebKitURISchemeRequest* request, const app::CommandResult& result) {
  const std::string text = app::answer_text(result);
  respond_with_bytes(request, 200, "application/json",
                     std::vector<std::uint8_t>(text.begin(), text.end()), cors_headers());
}

// Only the shell's own page, in its own view, may call commands.
bool from_local_page(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  const char* origin =
      headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  const std::string page = std::string(kPageOrigin) + "/";
  return origin != nullptr && std::string_view(origin) == kPageOrigin && uri != nullptr &&
         std::string_view(uri).starts_with(page);
}

void body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* raw_error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw_error);
  if (raw_error != nullptr) {
    GErrorPtr error(raw_error);
    answer(call->request.get(),
           std::unexpected(std::string("The request body could not be read: ") + error->message));
    return;
  }
  GBytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(call->sink.get())));
  gsize size = 0;
  const auto* data_ptr = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
  call->raw.bytes.assign(data_ptr, data_ptr + size);
  call->invocation.payload = std::move(call->raw);
  auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(call->request));
  call->dispatcher->dispatch_or_reject(
      std::move(call->invocation), [request](app::CommandResult result) mutable {
        post_to_main([request = std::move(request), result = std::move(result)]() {
          answer(request->get(), result);
        });
      });
}

}  // namespace

void IpcScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme, &IpcScheme::handle, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

void IpcScheme::handle(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<IpcScheme*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::string method = webkit_uri_scheme_request_get_http_method(request);

  if (method == "OPTIONS") {
    // The preflight of a call with "x-quorlen-" headers.
    HeaderList allowed = cors_headers();
    allowed.emplace_back("Access-Control-Allow-Methods", "POST");
    const char* asked =
        headers != nullptr ? soup_message_headers_get_one(headers, "Access-Control-Request-Headers")
                           : nullptr;
    allowed.emplace_back("Access-Control-Allow-Headers", asked != nullptr ? asked : "");
    allowed.emplace_back("Access-Control-Max-Age", "600");
    respond_with_bytes(request, 204, "text/plain", {}, allowed);
    return;
  }

  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.erase(0, 1);
  auto call = std::make_unique<PendingCall>();
  call->dispatcher = &self->dispatcher_;
  call->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  call->invocation.command = app::assets::percent_decode(path);

  if (method != "POST" || !from_local_page(request, headers)) {
    answer(request, std::unexpected("Command " + call->invocation.command + " not allowed by ACL"));
    return;
  }
  if (headers != nullptr) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      call->raw.headers.emplace_back(lower(name), value);
  }

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    // No body at all: an empty chunk.
    call->invocation.payload = std::move(call->raw);
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(call->request));
    self->dispatcher_.dispatch_or_reject(
        std::move(call->invocation), [held](app::CommandResult result) mutable {
          post_to_main([held = std::move(held), result = std::move(result)]() {
            answer(held->get(), result);
          });
        });
    return;
  }
  call->sink = GObjectPtr<GOutputStream>::adopt(g_memory_output_stream_new_resizable());
  GOutputStream* sink = call->sink.get();
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, body_read, call.release());
}

}  // namespace quorlen::shell
