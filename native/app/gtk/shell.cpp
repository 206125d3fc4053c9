#include "app/gtk/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>

#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/ipc_scheme.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/main_window.hpp"
#include "app/gtk/media_scheme.hpp"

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
        media_(app::assets::MediaScope(
                   services.app.cache_dir().empty()
                       ? std::filesystem::path()
                       : services.app.cache_dir() / std::string(services.context.config.media_folder)),
               services.runtime) {}

  void register_schemes(WebKitWebContext* context) {
    assets_.register_on(context);
    ipc_.register_on(context);
    media_.register_on(context);
  }

  Result<int> run() override {
    assert_main_thread();
    // The window opens once the loop runs.
    g_idle_add_once(
        [](gpointer data) {
          auto* self = static_cast<GtkShell*>(data);
          auto window = MainWindow::open(self->services_, self->hooks_,
                                         [self](int code) { self->finish(code); });
          if (!window) {
            self->open_error_ = window.error();
            gtk_main_quit();
            return;
          }
          self->window_ = std::move(*window);
        },
        this);
    gtk_main();
    if (open_error_) return fail(*open_error_);
    return exit_code_;
  }

 private:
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
  auto shell = std::make_unique<GtkShell>(services, hooks);
  // Custom schemes are registered once, before the first web view exists.
  shell->register_schemes(webkit_web_context_get_default());
  return shell;
}

}  // namespace quorlen::shell
