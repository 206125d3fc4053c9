/*
 * Checks how a request path becomes a response: decoding and slash trimming give a key, fallbacks
 * pick an asset, and HTML responses also carry the content policy with that page's script hashes.
 * The Serving tests run this whole path over an asset table, while the later ones call the policy,
 * MIME and decoding helpers directly with literal input.
 */
#include "app/assets/serving.hpp"

#include <gtest/gtest.h>

#include "app/assets/content_policy.hpp"
#include "app/assets/mime_types.hpp"
#include "app/assets/percent_decoding.hpp"

namespace quorlen::app::assets {
const AssetTableData& fixture_assets();
}

namespace {

using namespace quorlen::app::assets;

TEST(Serving, PathsMapToKeysWithTheSinglePageFallbacks) {
  const AssetTable table(fixture_assets());
  // The root page answers when nothing else matches, so a mistyped asset name such as
  // "/assets/APP-1a2b.js" yields HTML and not an error.
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/about", "/about.html"},      // key + ".html"
      {"/about/", "/about.html"},     // one trailing "/" removed first
      {"/docs", "/docs/index.html"},  // key + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/files/a%20b.txt", "/files/a b.txt"},  // percent-decoded
      {"/%61bout", "/about.html"},
      {"/settings/profile", "/index.html"},      // a route of the page
      {"/assets/APP-1a2b.js", "/index.html"},    // keys are case-sensitive
      {"/assets/app-1a2b.js//", "/index.html"},  // only one "/" is removed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->body, table.get(c.key));
  }
}

TEST(Serving, WithoutAPageTheRequestFailsWithThePath) {
  static const AssetTableData kEmpty{};
  const AssetTable table(kEmpty);
  // With no root page to fall back on, the error names the decoded path without its leading slash
  // and one trailing slash; an empty path is reported as index.html.
  EXPECT_EQ(serve_asset(table, "/settings/profile/").error(), "asset not found: settings/profile");
  EXPECT_EQ(serve_asset(table, "/").error(), "asset not found: index.html");
  EXPECT_EQ(serve_asset(table, "/a%20b").error(), "asset not found: a b");
}

TEST(Serving, ResponsesCarryTheirMimeType) {
  const AssetTable table(fixture_assets());
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/style-9z.css", "text/css"},
      {"/files/a%20b.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(serve_asset(table, c.path)->mime_type, c.type);
  }
}

TEST(Serving, HtmlResponsesCarryThePolicyWithEveryScriptHash) {
  const AssetTable table(fixture_assets());
  EXPECT_EQ(kContentSecurityPolicy.size(), 358u);

  const auto page = serve_asset(table, "/");
  ASSERT_TRUE(page.has_value());
  std::string expected(kContentSecurityPolicy);
  // Appending at the very end gives the right text only because script-src is the base policy's
  // last directive; the find below checks that the first hash follows its 'self'.
  for (const auto hash : table.script_hashes("/index.html")) expected += " " + std::string(hash);
  EXPECT_EQ(page->content_security_policy, expected);
  EXPECT_NE(page->content_security_policy->find(std::string("; script-src 'self' ") +
                                                std::string(table.script_hashes("/index.html")[0])),
            std::string::npos);

  const auto docs = serve_asset(table, "/docs/");
  ASSERT_TRUE(docs.has_value());
  // The docs page has four script hashes. Each adds a space and a quoted source of 53 characters
  // ('sha256-, 44 of base64, the closing quote), so the total is 358 + 216 = 574.
  EXPECT_EQ(docs->content_security_policy->size(), 358u + 4 * 54);

  for (const char* path : {"/assets/app-1a2b.js", "/assets/style-9z.css", "/files/a%20b.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(serve_asset(table, path)->content_security_policy.has_value());
  }
}

TEST(ContentPolicy, HashesGoIntoScriptSrcOnly) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(
      policy_with_script_hashes("default-src 'self'; script-src 'self'; font-src 'self'", hashes),
      "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; font-src 'self'");
  EXPECT_EQ(policy_with_script_hashes(kContentSecurityPolicy, {}), kContentSecurityPolicy);
  // The directive name must match whole: script-src-elem is not taken for script-src, so a new
  // script-src is appended, holding the hashes without 'self'.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'", hashes),
            "script-src-elem 'self'; script-src 'sha256-a' 'sha256-b'");
}

TEST(MimeTypes, ByExtension) {
  // Extensions compare without regard to case (.MJS), and a dot in a directory name does not
  // count. "/trailing." has an empty extension and gets the generic type.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.MJS", "text/javascript"},
      {"/x.json", "application/json"},
      {"/i.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/v.mp4", "video/mp4"},
      {"/v.webm", "video/webm"},
      {"/c.vtt", "text/vtt"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(PercentDecoding, DecodesOnceAndKeepsStrayPercents) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  // %25 becomes a percent sign and the output is not scanned again, so %252e stops at %2e and does
  // not become a dot.
  EXPECT_EQ(percent_decode("%252e%252e"), "%2e%2e");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace
