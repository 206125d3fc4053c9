#include "app/gtk/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>

#include "app/build_config.hpp"
#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/downloads.hpp"
#include "app/gtk/ipc_scheme.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/main_window.hpp"
#include "app/gtk/media_scheme.hpp"
#include "app/gtk/painting.hpp"
#include "app/gtk/service_certificate.hpp"

namespace quorlen::shell {

namespace {

class GtkShell final : public Shell {
 public:
  GtkShell(ShellServices services, const TestHooks* hooks)
      : services_(services),
        hooks_(hooks),
        assets_(services.context.assets, services.runtime),
        ipc_(services.dispatcher),
        // Without a cache folder the scope's root is empty, which holds no file.
        media_(app::assets::MediaScope(services.app.cache_dir().empty()
                                           ? std::filesystem::path()
                                           : services.app.cache_dir() /
                                                 std::string(services.context.config.media_folder)),
               services.runtime) {}

  ~GtkShell() override {
    if (session_ != nullptr)
      g_object_weak_unref(G_OBJECT(session_), &GtkShell::on_session_ended, this);
  }

  void register_schemes(WebKitWebContext* context) {
    assets_.register_on(context);
    ipc_.register_on(context);
    media_.register_on(context);
  }

  // Test builds only: a WebDriver server may start an automation session on the context.
  void allow_automation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                     this);
  }

  Result<int> run() override {
    assert_main_thread();
    // The window opens once the loop runs.
    g_idle_add_once([](gpointer data) { static_cast<GtkShell*>(data)->ensure_window(); }, this);
    gtk_main();
    if (open_error_) return fail(*open_error_);
    return exit_code_;
  }

 private:
  // Opens the main window unless it is open already. The driver's request for a view can
  // arrive before the idle callback that opens the window, so both roads come here.
  MainWindow* ensure_window() {
    if (window_) return window_.get();
    if (open_error_ || finished_) return nullptr;
    auto window = MainWindow::open(services_, hooks_, [this](int code) { finish(code); });
    if (!window) {
      open_error_ = window.error();
      gtk_main_quit();
      return nullptr;
    }
    window_ = std::move(*window);
    return window_.get();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const auto& config = self->services_.context.config;
    // The driver matches the session's browserName against this name.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config.product_name).c_str());
    const auto [major, minor, micro] = version_parts(config.version);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_create_web_view), data);
    // The view's "close" at the session's end may not come while the page's web process is
    // gone: the session's end itself closes the window too.
    self->session_ = session;
    g_object_weak_ref(G_OBJECT(session), &GtkShell::on_session_ended, data);
  }

  static void on_session_ended(gpointer data, GObject*) {
    auto* self = static_cast<GtkShell*>(data);
    self->session_ = nullptr;
    if (self->window_) self->window_->close();
  }

  // The session drives the one window's view; it never gets a view of its own.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    MainWindow* window = static_cast<GtkShell*>(data)->ensure_window();
    return window != nullptr ? window->view() : nullptr;
  }

  static std::tuple<guint64, guint64, guint64> version_parts(std::string_view text) {
    guint64 parts[3] = {0, 0, 0};
    for (auto& part : parts) {
      const auto dot = text.find('.');
      const std::string piece(text.substr(0, dot));
      part = g_ascii_strtoull(piece.c_str(), nullptr, 10);
      if (dot == std::string_view::npos) break;
      text.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
  }

  void finish(int code) {
    if (finished_) return;
    finished_ = true;
    exit_code_ = code;
    gtk_main_quit();
  }

  ShellServices services_;
  const TestHooks* hooks_;
  AssetScheme assets_;
  IpcScheme ipc_;
  MediaScheme media_;
  std::unique_ptr<MainWindow> window_;
  WebKitAutomationSession* session_ = nullptr;  // watched, not held: its end closes the window
  std::optional<std::string> open_error_;
  int exit_code_ = 0;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<Shell>> Shell::build(ShellServices services, const TestHooks* hooks) {
  mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  choose_painting();
  auto shell = std::make_unique<GtkShell>(services, hooks);
  // Custom schemes are registered once, before the first web view exists.
  shell->register_schemes(webkit_web_context_get_default());
  // Test clients may name another service and authority than the built-in ones.
  const std::string service_base = hooks != nullptr && hooks->service_base
                                       ? *hooks->service_base
                                       : std::string(app::build_config::kServiceBase);
  const std::string extra_ca_file = hooks != nullptr && hooks->extra_ca_file
                                        ? *hooks->extra_ca_file
                                        : std::string(app::build_config::kExtraCaFile);
  allow_verified_service_certificate(webkit_web_context_get_default(), service_base, extra_ca_file);
  save_downloads_beside_existing_files(webkit_web_context_get_default());
  if (hooks != nullptr && hooks->automation)
    shell->allow_automation(webkit_web_context_get_default());
  return shell;
}

}  // namespace quorlen::shell
