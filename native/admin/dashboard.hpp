#pragma once
// The dashboard and usage replies: strict readers from the reply bytes and the writers of
// what the page receives.
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"
#include "records/admin.hpp"

namespace quorlen::admin {

Result<records::AdminDashboard> deserialize_admin_dashboard(std::string_view body);
Result<std::string> admin_dashboard_to_json(records::AdminDashboard dashboard);

// The literal null is no report.
Result<std::optional<records::CloudflareUsage>> deserialize_cloudflare_usage_entry(
    std::string_view body);
std::string cloudflare_usage_to_json(const std::optional<records::CloudflareUsage>& usage);

}  // namespace quorlen::admin
