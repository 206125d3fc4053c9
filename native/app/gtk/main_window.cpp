#include "app/gtk/main_window.hpp"

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "app/gtk/asset_scheme.hpp"
#include "app/gtk/bootstrap_script.hpp"
#include "app/gtk/compat.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/media_permissions.hpp"
#include "app/gtk/new_window.hpp"
#include "app/gtk/painting.hpp"

namespace quorlen::shell {

namespace {

constexpr const char* kTestChannel = "quorlenTest";

void set_features(WebKitSettings* settings, std::span<const char* const> names, gboolean enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (const char* name : names)
      if (id == name) webkit_settings_set_feature_enabled(settings, feature, enabled);
  }
  webkit_feature_list_unref(features);
}

// The page's own background (the light theme's): under the page, it shows only while the
// page has not yet drawn a part of the view it has just been given.
constexpr GdkRGBA kOpaqueViewBackground{0xf3 / 255.0, 0xf5 / 255.0, 0xf2 / 255.0, 1.0};

GObjectPtr<GdkPixbuf> icon_pixbuf(const app::context::Icon& icon) {
  GBytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
}

}  // namespace

MainWindow::MainWindow(ShellServices services, const TestHooks* hooks,
                       std::move_only_function<void(int)> on_quit)
    : services_(services), hooks_(hooks), on_quit_(std::move(on_quit)), channel_(services, *this) {}

Result<std::unique_ptr<MainWindow>> MainWindow::open(ShellServices services, const TestHooks* hooks,
                                                     std::move_only_function<void(int)> on_quit) {
  assert_main_thread();
  std::unique_ptr<MainWindow> window(new MainWindow(services, hooks, std::move(on_quit)));
  if (auto built = window->build(); !built) return std::unexpected(built.error());
  return window;
}

Result<void> MainWindow::build() {
  const auto& config = services_.context.config.main_window;

  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!content_) return fail("the web view's content manager could not be created");
  auto bootstrap =
      webkit_user_script_new(kBootstrapScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), bootstrap);
  webkit_user_script_unref(bootstrap);
  channel_.attach(content_.get());
  if (hooks_ != nullptr) {
    if (!hooks_->page_script.empty()) {
      auto script =
          webkit_user_script_new(hooks_->page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_.get(), script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler(content_.get(), kTestChannel);
    g_signal_connect(content_.get(), "script-message-received::quorlenTest",
                     G_CALLBACK(&MainWindow::on_test_message), this);
  }

  window_ = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return fail("the main window could not be created");
  GtkWindow* window = GTK_WINDOW(window_.get());
  const std::string title(config.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (auto icon = icon_pixbuf(services_.context.icon)) gtk_window_set_icon(window, icon.get());
  if (config.transparent) {
    // Without an RGBA visual (no compositing) the window stays opaque; the page still
    // draws the same.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_.get())))
      gtk_widget_set_visual(window_.get(), visual);
    gtk_widget_set_app_paintable(window_.get(), TRUE);
  }

  // Whether a WebDriver session may drive the view can be set only when it is created.
  const gboolean automated = hooks_ != nullptr && hooks_->automation ? TRUE : FALSE;
  // A call's audio starts when a peer's media arrives, not on a click: under WebKitGTK's
  // default policy an audio context made outside a user gesture stays suspended and remote
  // voices stay silent. The view shows only the shell's own page, so sound may start.
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(),
                                       "web-context", webkit_web_context_get_default(),
                                       "website-policies", policies.get(),
                                       "is-controlled-by-automation", automated, nullptr));
  if (view_ == nullptr) return fail("the web view could not be created");
  // The view asks to close when the driver's session ends; the client ends with it.
  if (automated) g_signal_connect(view_, "close", G_CALLBACK(&MainWindow::on_view_close), this);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!config.background_throttling)
    set_features(settings, compat::kBackgroundThrottlingFeatures, FALSE);
  // Without a GPU, WebKit composites on Mesa's software GL, and compositing the whole view
  // again for every frame of a shown video took most of a core in a call with cameras. Drawn
  // in part, each frame costs what changed. WebKit's partial compositing clears a transparent
  // view to nothing outside what it draws, so the view turns opaque once its first page is
  // committed (on_load_changed): every page of the client paints its whole background, and
  // until then what it has not painted still shows through.
  if (!machine_has_gpu()) {
    set_features(settings, compat::kPartialCompositingFeatures, TRUE);
    opaque_once_committed_ = config.transparent;
  }
  // Calls need capture and peer connections; a build of WebKit without a WebRTC backend
  // keeps RTCPeerConnection undefined whatever this says, and the page reports that.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  // Test builds only: WebKit's mock microphones and camera stand in for hardware the test
  // machine does not have. The shipped client never uses them.
  if (hooks_ != nullptr) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!config.zoom_hotkeys) {
    // WebKitGTK binds no zoom keys itself; the zoom level is pinned to the page's own
    // interface scale so that nothing else changes the page's size.
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&MainWindow::on_zoom_changed),
                     this);
  }
  attach_media_permissions(view_, &page_is_local_);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&MainWindow::on_button_press), this);
  // A test build never starts the desktop's browser; it reports the address instead.
  if (hooks_ != nullptr) {
    refuse_new_windows(view_, hooks_->on_open_external ? hooks_->on_open_external
                                                       : [](const std::string&) {});
  } else {
    refuse_new_windows(view_, nullptr);
  }
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  page_loss_.attach(view_, window);
  // The page's calls live as long as the page: a reload, a navigation or a lost web process
  // ends them, so no capture socket or pipeline outlives the page that opened it.
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_page_lost), this);
  page_events_ = std::make_shared<PageEvents>(view_, *this);
  services_.calls.set_event_sink([events = std::weak_ptr<PageEvents>(page_events_)](const nlohmann::json& event) {
    post_to_main([events, event] {
      if (auto target = events.lock()) target->deliver("voice_rtc", event);
    });
  });

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, kPageUrl);
  gtk_widget_show_all(window_.get());
  gtk_window_present(window);
  return {};
}

MainWindow::~MainWindow() {
  if (window_ && !destroyed_) gtk_widget_destroy(window_.get());
}

std::string_view MainWindow::label() const { return services_.context.config.main_window.label; }

bool MainWindow::page_is_local() const {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  const std::string origin = std::string(kPageOrigin) + "/";
  return text.starts_with(origin);
}

void MainWindow::reload_page() {
  // The shell's own page, whatever the view showed when it died.
  if (view_ != nullptr) webkit_web_view_load_uri(view_, kPageUrl);
}

void MainWindow::close() {
  if (!destroyed_) gtk_window_close(GTK_WINDOW(window_.get()));
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_.get())); }

void MainWindow::toggle_maximize() {
  if (is_maximized())
    gtk_window_unmaximize(GTK_WINDOW(window_.get()));
  else
    gtk_window_maximize(GTK_WINDOW(window_.get()));
}

bool MainWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_.get()));
}

void MainWindow::start_dragging() {
  Press press = last_press_;
  if (!press.valid) {
    // No press seen on the view: start from where the pointer is now.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_.get()));
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_device_get_position(pointer, nullptr, &press.x_root, &press.y_root);
    press.time = gtk_get_current_event_time();
  }
  gtk_window_begin_move_drag(GTK_WINDOW(window_.get()), static_cast<gint>(press.button),
                             press.x_root, press.y_root, press.time);
  last_press_.valid = false;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    self->last_press_ = Press{event->button, static_cast<gint>(event->x_root),
                              static_cast<gint>(event->y_root), event->time, true};
  }
  return FALSE;  // the page still gets the press
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->opaque_once_committed_) {
    self->opaque_once_committed_ = false;
    webkit_web_view_set_background_color(view, &kOpaqueViewBackground);
  }
  if (event == WEBKIT_LOAD_STARTED) self->services_.calls.close_all();
}

void MainWindow::on_page_lost(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<MainWindow*>(data)->services_.calls.close_all();
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->destroyed_ = true;
  self->view_ = nullptr;
  if (self->page_events_) self->page_events_->forget_view();
  self->services_.calls.set_event_sink(nullptr);
  self->services_.calls.close_all();
  if (self->on_quit_) self->on_quit_(0);
}

void MainWindow::on_view_close(WebKitWebView*, gpointer data) {
  static_cast<MainWindow*>(data)->close();
}

namespace {

// With a margin, so that a level the view keeps less exactly cannot set off a loop of
// changes through the notify handler.
void pin_zoom(WebKitWebView* view, double level) {
  if (std::abs(webkit_web_view_get_zoom_level(view) - level) > 1e-6)
    webkit_web_view_set_zoom_level(view, level);
}

}  // namespace

void MainWindow::set_page_zoom(double level) {
  page_zoom_ = level;
  if (view_ != nullptr) pin_zoom(view_, level);
}

void MainWindow::on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  pin_zoom(view, static_cast<MainWindow*>(data)->page_zoom_);
}

void MainWindow::on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->hooks_ == nullptr || !self->hooks_->on_message) return;
  GCharPtr text(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
  const auto parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
  self->hooks_->on_message(parsed, *self);
}

void MainWindow::quit(int exit_code) {
  if (on_quit_) on_quit_(exit_code);
}

}  // namespace quorlen::shell
