/*
 * Binds the generic record reader and writer to the dashboard and usage types; each function only
 * picks the type and the templates do the work.
 */
#include "admin/dashboard.hpp"

#include "admin/record_reader.hpp"
#include "admin/record_writer.hpp"

namespace quorlen::admin {

Result<records::AdminDashboard> deserialize_admin_dashboard(std::string_view body) {
  return read_document<records::AdminDashboard>(body);
}

Result<std::string> admin_dashboard_to_json(records::AdminDashboard dashboard) {
  std::string out;
  write_record(out, dashboard);
  return out;
}

Result<std::optional<records::CloudflareUsage>> deserialize_cloudflare_usage_entry(
    std::string_view body) {
  // Reading as an optional makes a literal null a success holding no value, distinct from a failed
  // Result.
  return read_document<std::optional<records::CloudflareUsage>>(body);
}

std::string cloudflare_usage_to_json(const std::optional<records::CloudflareUsage>& usage) {
  std::string out;
  write_value(out, usage);
  return out;
}

}  // namespace quorlen::admin
