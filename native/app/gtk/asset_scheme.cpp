/*
 * Serves the page's embedded assets: a request arrives on the main loop, a blocking-pool worker
 * looks up its path in the shared table, and the answer is sent from the main loop again.
 */
#include "app/gtk/asset_scheme.hpp"

#include <string>

#include "app/assets/serving.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/gtk/scheme_response.hpp"

namespace quorlen::shell {

void AssetScheme::register_on(WebKitWebContext* context) {
  // The context gets a bare pointer to this object and no destroy notify, so the object must
  // outlive every request still to be handled.
  webkit_web_context_register_uri_scheme(context, kPageScheme, &AssetScheme::handle, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

void AssetScheme::handle(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AssetScheme*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  // Decompressing the main bundle takes milliseconds: keep it off the main loop.
  asio::post(
      self->runtime_.blocking(), [self, path = std::move(path), held = std::move(held)]() mutable {
        auto served = app::assets::serve_asset(self->table_, path);
        // The request's reference moves along with the result, so the worker keeps none and the
        // request is both answered and released on the main loop.
        post_to_main([held = std::move(held), served = std::move(served)]() mutable {
          if (!served) {
            respond_with_text(held.get(), 404, served.error());
            return;
          }
          HeaderList headers;
          if (served->content_security_policy)
            headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
          headers.emplace_back("Cache-Control", "no-cache");
          respond_with_bytes(held.get(), 200, served->mime_type, std::move(served->body), headers);
        });
      });
}

}  // namespace quorlen::shell
