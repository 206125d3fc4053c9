#include "app/gtk/ipc_scheme.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "app/answer.hpp"
#include "app/argument_text.hpp"
#include "app/assets/percent_decoding.hpp"
#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/scheme_response.hpp"
#include "app/header_values.hpp"

namespace quorlen::shell {

using nlohmann::json;

namespace {

struct PendingCall {
  app::Dispatcher* dispatcher;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> body;
  app::Invocation invocation;
  app::RawBody raw;
  std::size_t filled = 0;
  // The body is the command's JSON arguments, sent this way for an answer given as bytes.
  bool json_arguments = false;
};

// The page states its body's length in this header (the bootstrap script sets it), so the
// body is read straight into a buffer of its final size: one copy, where a growing memory
// stream and a copy out of it cost three or more. It only sizes the buffer; the body read is what
// the command gets, whatever the header said.
constexpr const char* kBodyLengthHeader = "x-quorlen-body-length";
// The page marks a body that holds JSON arguments (not a chunk) with this header.
constexpr const char* kArgumentsHeader = "x-quorlen-arguments";
constexpr std::size_t kFirstRead = 64 * 1024;
// A chunk is at most a few MiB; a larger claim is not taken as the first allocation.
constexpr std::uint64_t kMaxLengthHint = 64ull << 20;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

HeaderList cors_headers() {
  return {{"Access-Control-Allow-Origin", kPageOrigin}, {"Vary", "Origin"}};
}

void answer(WebKitURISchemeRequest* request, app::CommandResult result) {
  // Bytes go as the body itself: as a byte list they were four times their size in text,
  // which the page then had to parse.
  if (auto* bytes = app::answer_bytes(result)) {
    respond_with_bytes(request, 200, "application/octet-stream", std::move(*bytes), cors_headers());
    return;
  }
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

void dispatch_call(std::unique_ptr<PendingCall> call) {
  if (call->json_arguments) {
    std::string text(call->raw.bytes.begin(), call->raw.bytes.end());
    // The same care as the message road: no second copy of a secret stays behind.
    if (app::carries_secret_arguments(call->invocation.command))
      std::fill(call->raw.bytes.begin(), call->raw.bytes.end(), std::uint8_t{0});
    auto payload = app::parse_call_arguments(call->invocation.command, text);
    if (!payload) {
      const bool known = call->dispatcher->table().find(call->invocation.command) != nullptr;
      answer(call->request.get(),
             std::unexpected(known ? payload.error()
                                   : app::not_found_sentence(call->invocation.command)));
      return;
    }
    call->invocation.payload = std::move(*payload);
  } else {
    call->invocation.payload = std::move(call->raw);
  }
  auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(call->request));
  call->dispatcher->dispatch_or_reject(
      std::move(call->invocation), [request](app::CommandResult result) mutable {
        post_to_main([request = std::move(request), result = std::move(result)]() mutable {
          answer(request->get(), std::move(result));
        });
      });
}

// On a GLib worker thread: the body's reads are blocking copies out of WebKit's buffer,
// and one hop through the main loop per read (they come in small pieces) would cost more
// than the copies. A full buffer doubles first; the read that answers 0 (the end of the
// body) needs room, so a buffer sized by the length hint has one byte to spare.
void read_body(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* call = static_cast<PendingCall*>(data);
  auto& bytes = call->raw.bytes;
  while (true) {
    if (call->filled == bytes.size()) bytes.resize(std::max(bytes.size() * 2, kFirstRead));
    GError* error = nullptr;
    const gssize read = g_input_stream_read(
        call->body.get(), bytes.data() + call->filled,
        std::min<std::size_t>(bytes.size() - call->filled, G_MAXSSIZE), nullptr, &error);
    if (read < 0) {
      g_task_return_error(task, error);
      return;
    }
    if (read == 0) break;
    call->filled += static_cast<std::size_t>(read);
  }
  g_input_stream_close(call->body.get(), nullptr, nullptr);
  bytes.resize(call->filled);
  g_task_return_boolean(task, TRUE);
}

// A body WebKit already holds in memory is read at once on the main loop, without the hop
// to a worker thread and back (which a busy machine makes the larger part of the time the
// shell spends on a chunk). Answers false, with nothing lost, when the stream would block
// or cannot say: the worker then reads the rest.
bool read_body_now(PendingCall& call) {
  if (!G_IS_POLLABLE_INPUT_STREAM(call.body.get()) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(call.body.get())))
    return false;
  auto* stream = G_POLLABLE_INPUT_STREAM(call.body.get());
  auto& bytes = call.raw.bytes;
  while (true) {
    if (call.filled == bytes.size()) bytes.resize(std::max(bytes.size() * 2, kFirstRead));
    GError* raw_error = nullptr;
    const gssize read = g_pollable_input_stream_read_nonblocking(
        stream, bytes.data() + call.filled,
        std::min<std::size_t>(bytes.size() - call.filled, G_MAXSSIZE), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (read < 0) return false;  // would block, or failed: the worker reads (and reports) it
    if (read == 0) break;
    call.filled += static_cast<std::size_t>(read);
  }
  g_input_stream_close(call.body.get(), nullptr, nullptr);
  bytes.resize(call.filled);
  return true;
}

void body_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* raw_error = nullptr;
  if (!g_task_propagate_boolean(G_TASK(result), &raw_error)) {
    GErrorPtr error(raw_error);
    answer(call->request.get(),
           std::unexpected(std::string("The request body could not be read: ") +
                           (error ? error->message : "unknown error")));
    return;
  }
  dispatch_call(std::move(call));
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
  std::uint64_t length_hint = 0;
  if (headers != nullptr) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lowered = lower(name);
      if (lowered == kBodyLengthHeader) {
        length_hint = app::parse_decimal_u64(value).value_or(0);
        continue;  // the shell's own, not the command's
      }
      if (lowered == kArgumentsHeader) {
        call->json_arguments = true;
        continue;
      }
      call->raw.headers.emplace_back(std::move(lowered), value);
    }
  }

  // The request hands over its own reference to the body ("transfer full").
  auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    // No body at all: an empty chunk.
    dispatch_call(std::move(call));
    return;
  }
  call->body = std::move(body);
  if (length_hint > 0) call->raw.bytes.resize(std::min(length_hint, kMaxLengthHint) + 1);
  if (read_body_now(*call)) {
    dispatch_call(std::move(call));
    return;
  }
  // The task's callback takes the call back on the main loop, once the thread is done.
  PendingCall* pending = call.release();
  GTask* task = g_task_new(nullptr, nullptr, body_read, pending);
  g_task_set_task_data(task, pending, nullptr);
  g_task_run_in_thread(task, read_body);
  g_object_unref(task);
}

}  // namespace quorlen::shell
