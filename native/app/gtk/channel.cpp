#include "app/gtk/channel.hpp"

#include <cctype>
#include <limits>

#include "app/answer.hpp"
#include "app/args.hpp"
#include "app/argument_text.hpp"
#include "app/context/permissions.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/wipe.hpp"
#include "auth/auth_client.hpp"
#include "media_stream/stream_files.hpp"

namespace quorlen::shell {

using nlohmann::json;

namespace {

std::string string_property(JSCValue* object, const char* name, bool wipe_copy = false) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  if (!text) return {};
  std::string out(text.get());
  if (wipe_copy) app::wipe_memory(text.get(), out.size());
  return out;
}

// Answers on the main loop; the reply is touched only there. The answer goes back as the
// text of the reply's message, which the bootstrap script reads from the settled promise
// either way, so no JavaScript value is made in this process. A reply value would be a
// string made in a context of this process, and WebKit interns that string's storage when
// it serializes the reply: under bursts of thousands of calls with identical answers one
// such interned answer was freed twice (the allocator's "deallocation did fail" abort, with
// the answer's text in the freed block). Made in the page's own message context instead, a
// pending reply had to keep that context alive, and dropping the last hold on it from a
// reply tore its whole virtual machine down.
void reply_with(WebKitScriptMessageReply* reply, const std::string& text) {
  assert_main_thread();
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// A reply reference that goes back to WebKit on the main loop whichever thread drops it:
// a command's responder ends its life on a runtime worker.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(ref_reply(reply)) {}
  PendingReply(PendingReply&&) noexcept = default;
  PendingReply& operator=(PendingReply&&) = delete;
  ~PendingReply() {
    if (reply_ && !on_main_thread()) post_to_main([last = std::move(reply_)]() {});
  }
  WebKitScriptMessageReply* get() const { return reply_.get(); }

 private:
  ScriptReplyPtr reply_;
};

// A number property, or NaN when the message has none.
double number_property(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_number(value.get())) return std::numeric_limits<double>::quiet_NaN();
  return jsc_value_to_double(value.get());
}

}  // namespace

void Channel::attach(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Channel::on_message), this);
}

gboolean Channel::on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  const std::string kind = string_property(message, "kind");
  if (kind == "window") {
    self->window_call(message, reply);
  } else if (kind == "media") {
    self->media_call(message, reply);
  } else {
    self->invoke(message, reply);
  }
  return TRUE;  // every message is answered, now or when its command settles
}

void Channel::invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
  app::Invocation invocation;
  invocation.command = string_property(message, "cmd");
  // The commands act on the user's session and files: only the shell's own page may call
  // them, never a remote page that the view was navigated to.
  if (!window_.page_is_local()) {
    reply_with(reply,
               json{{"error", "Command " + invocation.command + " not allowed by ACL"}}.dump());
    return;
  }

  // Raw bodies take the ipc: scheme; this road carries JSON arguments as text. The text of
  // a command that carries a password or phrase is wiped once parsed, in both its copies.
  const bool secret = app::carries_secret_arguments(invocation.command);
  std::string args = string_property(message, "args", secret);
  auto payload = app::parse_call_arguments(invocation.command, args);
  if (!payload) {
    const bool known = services_.dispatcher.table().find(invocation.command) != nullptr;
    reply_with(reply, json{{"error", known ? payload.error()
                                           : app::not_found_sentence(invocation.command)}}
                          .dump());
    return;
  }
  invocation.payload = std::move(*payload);

  // A pending call holds its reply and nothing of the page's.
  PendingReply held(reply);
  // The dispatcher answers on a runtime worker; the reply goes back through the main loop.
  services_.dispatcher.dispatch_or_reject(
      std::move(invocation), [held = std::move(held)](app::CommandResult result) mutable {
        post_to_main([held = std::move(held), text = app::answer_text(result)]() {
          reply_with(held.get(), text);
        });
      });
}

// The player's address of a media file on disk: a file of the video cache by the path its
// preparation answered, or a canvas media file by its workspace and media identifiers.
void Channel::media_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!window_.page_is_local()) {
    reply_with(reply, json{{"error", "Command media.address not allowed by ACL"}}.dump());
    return;
  }
  if (!services_.dispatcher.services().client->signed_in()) {
    reply_with(reply, json{{"error", "Authentication is required."}}.dump());
    return;
  }
  const json args = json::parse(string_property(message, "args"), nullptr, false);
  const auto text = [&](const char* key) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
  };
  const auto path = text("path");
  const auto workspace_id = text("workspaceId");
  const auto media_id = text("mediaId");
  const std::string mime_type = text("mimeType").value_or("");
  if (!path && !(workspace_id && media_id)) {
    reply_with(reply, json{{"error", "The media file to play is not named."}}.dump());
    return;
  }
  PendingReply held(reply);
  // The folder checks touch the disk: they run on the blocking pool, never on the main loop.
  asio::post(services_.runtime.blocking(), [services = services_, path, workspace_id, media_id,
                                            mime_type, held = std::move(held)]() mutable {
    auto file = path ? media_stream::video_cache_stream_file(services.app, *path)
                     : media_stream::canvas_media_stream_file(services.app, *workspace_id,
                                                              *media_id, mime_type);
    auto address = file ? services.streams.address_for(std::move(*file))
                        : Result<std::string>(std::unexpected(file.error()));
    std::string text = address ? json{{"ok", *address}}.dump()
                               : json{{"error", address.error()}}.dump();
    post_to_main([held = std::move(held), text = std::move(text)]() { reply_with(held.get(), text); });
  });
}

void Channel::window_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  const std::string op = "window." + string_property(message, "op");
  const auto admitted =
      services_.context.permissions.admit(op, window_.label(), window_.page_is_local());
  if (!admitted) {
    reply_with(reply, json{{"error", admitted.error()}}.dump());
    return;
  }
  namespace ops = app::context::window_ops;
  json result = nullptr;
  if (op == ops::kClose) {
    // Answer first: closing ends the loop and the page with it.
    reply_with(reply, json{{"ok", nullptr}}.dump());
    window_.close();
    return;
  } else if (op == ops::kMinimize) {
    window_.minimize();
  } else if (op == ops::kToggleMaximize || op == ops::kInternalToggleMaximize) {
    window_.toggle_maximize();
  } else if (op == ops::kStartDragging) {
    window_.start_dragging();
  } else if (op == ops::kIsMaximized) {
    result = window_.is_maximized();
  } else if (op == ops::kSetPageZoom) {
    const double level = number_property(message, "level");
    if (!ops::is_page_zoom_level(level)) {
      reply_with(reply, json{{"error", "The interface scale must be 100, 110, 120, 130 or 140 percent."}}.dump());
      return;
    }
    window_.set_page_zoom(level);
  } else {
    reply_with(reply, json{{"error", "Command " + op + " not allowed by ACL"}}.dump());
    return;
  }
  reply_with(reply, json{{"ok", result}}.dump());
}

}  // namespace quorlen::shell
