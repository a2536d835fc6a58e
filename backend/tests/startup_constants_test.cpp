#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "config/window_icon.hpp"
#include "core/managed_state.hpp"
#include "lib/setup.hpp"

namespace corvalendix {

TEST(AppContext, ProductConfigurationFromConstants) {
  auto ctx = config::build_app_context();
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
