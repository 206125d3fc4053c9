// Baseline for the shell benchmark: a bare WebKitGTK window of the same size loading an
// empty page, with the smallest possible answering message handler. It understands the
// same page-script messages as quorlen_smoke (painted, print, quit) and gives the page a
// minimal window.__QUORLEN__.invoke that rejects at once, so the same script measures both.
// A byte body goes, as in the client, as a POST to a scheme of the window's own, whose
// handler reads the whole body and answers; with QUORLEN_BARE_PAGE_ORIGIN set the page is
// loaded from that scheme, so such requests are same-origin as the client's page is; with
// QUORLEN_BARE_PAGE_URI it loads that address instead (a file: page for the video reference).
// QUORLEN_BARE_LOCAL_SCHEME registers the window's scheme as local, as a page of an app's own
// scheme would have to be to play a file: video.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* kPolyfill = R"JS(
window.__QUORLEN__ = {
  invoke: (name, args, options) => {
    const settle = (text) => { const a = JSON.parse(text); if ('error' in a) throw a.error; return a.ok; };
    if (args instanceof Uint8Array) {
      const headers = Object.assign({ 'content-type': 'application/octet-stream' },
        (options && options.headers) || {}, { 'x-quorlen-body-length': String(args.byteLength) });
      return fetch('bare://localhost/ipc/' + encodeURIComponent(String(name)), { method: 'POST', body: args, headers })
        .then((response) => response.text()).then(settle);
    }
    return window.webkit.messageHandlers.bare.postMessage({ cmd: String(name) }).then(settle);
  },
};
)JS";

int g_exit = 0;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

gboolean on_bare(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer) {
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  char* name = jsc_value_to_string(cmd);
  const std::string text = json{{"error", std::string("Command ") + name + " not found"}}.dump();
  g_free(name);
  g_object_unref(cmd);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& text,
             bool preflight) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(text.c_str()),
                                                             static_cast<gssize>(text.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
    const char* names = asked != nullptr ? soup_message_headers_get_one(asked, "Access-Control-Request-Headers") : nullptr;
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", names != nullptr ? names : "");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The page itself (GET /) and byte bodies (POST /ipc/...): each body is read in full into
// one buffer, the least any handler must do with it, and answered with its length.
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (method == "OPTIONS") return respond(request, 204, "", true);
  // POST /bytes/<n>: n bytes (at most 8 MiB) from memory, the least a handler can do to answer
  // a read; the canvas media benchmark's reference for reads.
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (method == "POST" && path.rfind("/bytes/", 0) == 0) {
    static const std::vector<char> kBytes(8u << 20, '\x5a');
    const std::size_t n = std::min<std::size_t>(std::strtoull(path.c_str() + 7, nullptr, 10), kBytes.size());
    GBytes* bytes = g_bytes_new_static(kBytes.data(), n);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  if (method != "POST") {
    const std::string page = "<!doctype html><html><body></body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(page.c_str()),
                                                               static_cast<gssize>(page.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
    g_object_unref(stream);
    return;
  }
  std::vector<char> body;
  gsize read = 0;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* length = headers != nullptr ? soup_message_headers_get_one(headers, "x-quorlen-body-length") : nullptr;
    body.resize(length != nullptr ? std::strtoull(length, nullptr, 10) : 0);
    g_input_stream_read_all(in, body.data(), body.size(), &read, nullptr, nullptr);
    g_object_unref(in);
  }
  // The answer is the number of bytes read, so a page can tell a body that did not arrive.
  respond(request, 200, json{{"ok", read}}.dump(), false);
}

void on_test(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  const json message = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!message.is_object()) return;
  const std::string event = message.value("event", "");
  if (event == "print") {
    std::cout << message.value("data", json()).dump() << std::endl;
  } else if (event == "painted") {
    json line{{"event", "painted"}};
    if (const char* t0 = std::getenv("QUORLEN_TEST_T0_NS"))
      line["sinceStartMs"] = (now_ns() - std::atoll(t0)) / 1e6;
    std::cout << line.dump() << std::endl;
  } else if (event == "quit") {
    g_exit = message.value("code", 0);
    gtk_main_quit();
  }
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  if (std::getenv("QUORLEN_BARE_LOCAL_SCHEME") != nullptr)
    webkit_security_manager_register_uri_scheme_as_local(security, "bare");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, kPolyfill, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (const char* path = std::getenv("QUORLEN_TEST_PAGE_SCRIPT")) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    add_script(manager, text.str(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_bare),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "quorlenTest");
  g_signal_connect(manager, "script-message-received::quorlenTest", G_CALLBACK(on_test), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  if (const char* uri = std::getenv("QUORLEN_BARE_PAGE_URI"))
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  else if (std::getenv("QUORLEN_BARE_PAGE_ORIGIN") != nullptr)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>",
                              "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  std::fflush(nullptr);
  std::_Exit(g_exit);
}
