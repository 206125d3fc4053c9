#pragma once
// The channel's road for raw bodies: POST ipc://localhost/<command> with the bytes as the
// request body and the "x-quorlen-" headers. Upload chunks of several MiB pass as bytes,
// where a script message would convert them element by element.
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"

namespace quorlen::shell {

inline constexpr const char* kIpcScheme = "ipc";

class IpcScheme {
 public:
  explicit IpcScheme(app::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  void register_on(WebKitWebContext* context);

 private:
  static void handle(WebKitURISchemeRequest* request, gpointer self);
  app::Dispatcher& dispatcher_;
};

}  // namespace quorlen::shell
