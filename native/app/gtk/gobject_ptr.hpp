#pragma once
// Owning handles for GLib, GObject, WebKit and libsoup objects, so no logic unrefs by hand.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace quorlen::shell {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own (a "transfer none" result or a signal argument).
  static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  T* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};

using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GCharPtr = std::unique_ptr<gchar, FreeWith<g_free>>;
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, FreeWith<soup_message_headers_unref>>;
using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, FreeWith<webkit_script_message_reply_unref>>;

inline ScriptReplyPtr ref_reply(WebKitScriptMessageReply* reply) {
  return ScriptReplyPtr(webkit_script_message_reply_ref(reply));
}

}  // namespace quorlen::shell
