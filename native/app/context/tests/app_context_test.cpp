/*
 * Checks the values built into the application context, its window icon and the threaded build.
 * The first two tests call build_app_context directly with an empty asset table, since they look
 * at no assets; the last goes through build_context_on_thread and confirms that a filled-in
 * context comes back.
 */
#include "app/context/app_context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorlen::app;

TEST(AppContext, CarriesTheBuiltInConfiguration) {
  static const assets::AssetTableData kNoAssets{};
  const context::AppContext ctx = context::build_app_context(kNoAssets);
  EXPECT_EQ(ctx.config.product_name, "Quorlen");
  EXPECT_EQ(ctx.config.version, "0.2.6");
  EXPECT_EQ(ctx.config.identifier, "io.quorlen.editor");
  EXPECT_EQ(ctx.config.content_security_policy.size(), 358u);
  EXPECT_EQ(ctx.config.asset_scope, "$APPCACHE/pelta-media/**");
  EXPECT_EQ(ctx.package.package_name, "quorlen-client");

  const auto& w = ctx.config.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quorlen");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(1024, 680));
  EXPECT_TRUE(w.centred);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.background_throttling);
  EXPECT_FALSE(w.zoom_hotkeys);
}

TEST(AppContext, TheWindowIconIsRaw32By32Rgba) {
  static const assets::AssetTableData kNoAssets{};
  const context::AppContext ctx = context::build_app_context(kNoAssets);
  EXPECT_EQ(ctx.icon.width, 32);
  EXPECT_EQ(ctx.icon.height, 32);
  // 32 * 32 pixels of four bytes each. Asserting the size keeps the indexes below in range: row
  // 16, column 2 has its alpha byte at (16 * 32 + 2) * 4 + 3 = 2059.
  ASSERT_EQ(ctx.icon.rgba.size(), 4096u);
  // Opaque in the middle, transparent in the rounded corner.
  EXPECT_EQ(ctx.icon.rgba[(16 * 32 + 2) * 4 + 3], 255);
  EXPECT_EQ(ctx.icon.rgba[3], 0);
}

}  // namespace

#include <pthread.h>

#include "app/context/context_thread.hpp"

namespace {

TEST(ContextThread, BuildsTheContextOnItsOwnThread) {
  static const quorlen::app::assets::AssetTableData kNoAssets{};
  const auto ctx = quorlen::app::context::build_context_on_thread(kNoAssets);
  // Only a thread that cannot start shows up here; a build that throws would end the whole test
  // process.
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->config.main_window.label, "main");
}

}  // namespace
