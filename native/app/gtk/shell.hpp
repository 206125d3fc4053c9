#pragma once
// The desktop shell's small interface: the start-up code hands it the dispatcher, the
// runtime and the application context, and it runs the window and web-view loop. Nothing
// outside this folder includes GTK or WebKit.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/context/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/result.hpp"
#include "app/runtime.hpp"
#include "calls/calls.hpp"
#include "media_stream/stream_server.hpp"

namespace quorlen::shell {

struct ShellServices {
  app::Dispatcher& dispatcher;
  app::Runtime& runtime;
  const app::context::AppContext& context;
  const app::AppHandle& app;
  // The loopback listener the page's player reads media files from.
  media_stream::StreamServer& streams;
  // The page's call connections; they end when the page goes or is loaded again.
  calls::Calls& calls;
};

// What a running window offers to test builds.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void quit(int exit_code) = 0;
};

// Only test executables pass these; the shipped client passes none.
struct TestHooks {
  // Injected at the end of the page's load, after the channel's own script.
  std::string page_script;
  // Messages the page posts to window.webkit.messageHandlers.quorlenTest.
  std::function<void(const nlohmann::json& message, WindowControl& window)> on_message;
  // Lets a WebDriver server drive the main window's view (real clicks and keys). Ending
  // the driver's session closes the window and so ends the client.
  bool automation = false;
  // Another service than the built-in one, so that each test client can have its own.
  std::optional<std::string> service_base;
  std::optional<std::string> extra_ca_file;
  // Addresses the page asked to open in the desktop's browser; reported here instead.
  std::function<void(const std::string& uri)> on_open_external;
};

class Shell {
 public:
  // Builds the toolkit side: the display connection and the custom schemes, registered
  // once before any web view exists. Fails with the toolkit's error.
  static Result<std::unique_ptr<Shell>> build(ShellServices services,
                                              const TestHooks* hooks = nullptr);
  virtual ~Shell() = default;

  // Opens the main window when the loop starts and runs the loop until the window closes.
  // Answers the loop's exit code, or the error that kept the window from opening.
  virtual Result<int> run() = 0;
};

}  // namespace quorlen::shell
