/*
 * Copies a policy directive by directive and adds the hashes behind script-src; a policy without
 * that directive gets one at its end, provided there are hashes to add.
 */
#include "app/assets/content_policy.hpp"

namespace quorlen::app::assets {

namespace {

constexpr std::string_view kSeparator = "; ";
constexpr std::string_view kScriptDirective = "script-src";

// The name must be followed by a space or the end, so "script-src-elem" does not match.
bool is_script_directive(std::string_view directive) {
  return directive.starts_with(kScriptDirective) &&
         (directive.size() == kScriptDirective.size() || directive[kScriptDirective.size()] == ' ');
}

}  // namespace

std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> hashes) {
  std::string out;
  // Each hash takes 54 characters: a space, the 8 of "'sha256-", 44 of Base64 and the closing
  // quote.
  out.reserve(policy.size() + hashes.size() * 54 + 16);
  bool found = false;
  while (!policy.empty()) {
    const std::size_t end = policy.find(kSeparator);
    const std::string_view directive = policy.substr(0, end);
    if (!out.empty()) out += kSeparator;
    out += directive;
    if (is_script_directive(directive)) {
      found = true;
      for (const auto hash : hashes) {
        out += ' ';
        out += hash;
      }
    }
    policy =
        end == std::string_view::npos ? std::string_view() : policy.substr(end + kSeparator.size());
  }
  if (!found && !hashes.empty()) {
    if (!out.empty()) out += kSeparator;
    out += kScriptDirective;
    for (const auto hash : hashes) {
      out += ' ';
      out += hash;
    }
  }
  return out;
}

}  // namespace quorlen::app::assets
