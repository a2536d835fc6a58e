/*
 * Pins the values the application starts with: the product data and icon in its context, the main
 * window's settings, and the state objects as they are when newly made. Each test builds its own
 * objects through the application's functions or default constructors, so the tests share nothing
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>

#include "config/app_context.hpp"
#include "config/window_icon.hpp"
#include "core/managed_state.hpp"
#include "lib/setup.hpp"

namespace corvalendix {

TEST(AppContext, ProductConfigurationFromConstants) {
  auto ctx = config::build_app_context();
  // An ASSERT ends the test here if no context comes back, because the lines below read through
  // ctx; the EXPECTs let the other values be checked after one mismatch.
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->config.product_name, "Corvalendix");
  EXPECT_EQ(ctx->config.version, "3.3.3");
  EXPECT_EQ(ctx->config.semver.major, 3u);
  EXPECT_EQ(ctx->config.semver.minor, 3u);
  EXPECT_EQ(ctx->config.semver.patch, 3u);
  EXPECT_FALSE(ctx->config.content_security_policy.has_value());
  EXPECT_FALSE(ctx->config.local_file_scheme);
  EXPECT_EQ(ctx->package_info.name, "Corvalendix");
  EXPECT_EQ(ctx->package_info.version, "3.3.3");
  EXPECT_EQ(ctx->package_info.crate_name, "app");
  EXPECT_EQ(ctx->default_window_icon.width, 32u);
  EXPECT_EQ(ctx->default_window_icon.height, 32u);
  EXPECT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
  ASSERT_TRUE(ctx->assets);
  // The page the main window opens is always served.
  auto page = ctx->assets->serve("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->mime_type, "text/html");
}

// Straight (not premultiplied) alpha, packed rows: the half-covered tile edge keeps its colour.
TEST(WindowIcon, DecodesThePictureToStraightRgbaRows) {
  auto rgba = config::window_icon_rgba();
  ASSERT_EQ(rgba.size(), std::size_t(config::kWindowIconSize) * config::kWindowIconSize * 4);
  auto pixel = [&](unsigned x, unsigned y) {
    // Four bytes a pixel with no padding between rows: at size 32, pixel (16, 16) starts at (16 *
    // 32 + 16) * 4 = 2112.
    const auto i = (y * config::kWindowIconSize + x) * 4;
    return std::array<unsigned, 4>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  };
  using P = std::array<unsigned, 4>;
  EXPECT_EQ(pixel(0, 0), (P{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(pixel(31, 31), (P{0x00, 0x00, 0x00, 0x00}));
  // This pixel tells the two alpha forms apart: premultiplied, 0x17 at alpha 0x60 would be about
  // 0x09 (23 * 96 / 255).
  EXPECT_EQ(pixel(3, 2), (P{0x17, 0x1b, 0x26, 0x60}));
  EXPECT_EQ(pixel(16, 16), (P{0x17, 0x1b, 0x26, 0xff}));
  EXPECT_EQ(pixel(10, 10), (P{0x86, 0xe5, 0xda, 0xff}));
  EXPECT_EQ(pixel(24, 8), (P{0xd9, 0x8e, 0x0e, 0xff}));
}

TEST(MainWindow, LabelTitleAndSizes) {
  auto c = main_window_config();
  EXPECT_EQ(c.label, "main");
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(c.title, "Corvalendix");
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 720);
  EXPECT_EQ(c.min_width, 800);
  EXPECT_EQ(c.min_height, 600);
}

TEST(ManagedState, FreshStateHasDefaultPortAndNothingRunning) {
  ProxyServerState proxy;
  EXPECT_EQ(proxy.port, 9527);
  EXPECT_FALSE(proxy.task);
  LocalServerState local;
  EXPECT_FALSE(local.child.has_value());
  BackendCache cache;
  EXPECT_TRUE(cache.entries.empty());
}

}  // namespace corvalendix
