// libFuzzer target: every reader of a service reply over the same bytes, as the body of a
// 2xx reply and of a refusal. Each answers a value or a sentence; a reply the dashboard
// reader accepts must be written out for the page without failing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/dashboard.hpp"
#include "admin/json_cursor.hpp"
#include "auth/readers.hpp"
#include "records/json_depth.hpp"
#include "records/auth.hpp"
#include "records/pelta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen;
  const std::string body(reinterpret_cast<const char*>(data), size);

  auth::HttpReply reply;
  reply.status = 200;
  reply.body = body;
  // Nesting past the limit is refused before anything is built from it, on every reader.
  const bool too_deep = !records::json_depth_within(body);
  if (auth::read_json_response(reply).has_value() && too_deep) std::abort();
  if (auth::read_ok_response(reply).has_value() && too_deep) std::abort();
  (void)auth::read_ok_response(reply);
  (void)auth::read_user_response(reply);
  (void)auth::read_json_response_as<records::PeltaUsersResponse>(reply);
  (void)auth::read_json_response_as<records::SeedResponse>(reply);
  auth::HttpReply sign_in = reply;
  (void)auth::read_desktop_auth_response(sign_in);

  // A refusal: the service's own sentence when it sent one (an empty one is passed on as
  // it came; the page shows its own fallback for it), a fixed one otherwise.
  reply.status = size > 0 ? static_cast<std::uint16_t>(300 + data[0] % 300) : 500;
  if (auth::map_auth_service_status(reply).empty()) {
    const auto sent = records::decode_reply<records::ErrorResponse>(body);
    if (reply.status >= 500 || !sent || !sent->error.empty()) std::abort();
  }

  if (auto dashboard = admin::deserialize_admin_dashboard(body)) {
    if (!admin::admin_dashboard_to_json(std::move(*dashboard))) std::abort();
  }
  if (auto usage = admin::deserialize_cloudflare_usage_entry(body))
    (void)admin::cloudflare_usage_to_json(*usage);

  admin::JsonCursor cursor(body);
  if (cursor.skip_value() && cursor.position() > size) std::abort();
  return 0;
}
