/*
 * Fills one shell context from constants and hands it out as const, so callers cannot change it
 * through the returned pointer. The version goes in twice, as text and as three parsed numbers,
 * and a malformed one throws before a context is returned. Making the authority also resolves the
 * permission tables on their first use, so an error in those tables surfaces here as well.
 */
#include "config/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "config/permissions.hpp"
#include "config/window_icon.hpp"
#include "shell/gtk_plugins.hpp"

namespace corvalendix::config {

namespace {

shell::SemVer parse_version(std::string_view text) {
  shell::SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // The first two numbers must stop at a dot and the third at the end of the text: "3.3.3" gives
    // 3, 3 and 3, while "3.3" and "3.3.3-rc" throw.
    if (ec != std::errc() || (i < 2 && (next == end || *next != '.')) || (i == 2 && next != end))
      throw std::invalid_argument("malformed version " + std::string(text));
    p = next + 1;
  }
  return v;
}

}  // namespace

std::shared_ptr<const shell::Context> build_app_context() {
  auto ctx = std::make_shared<shell::Context>();
  auto& c = ctx->config;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.semver = parse_version(kVersion);
  c.identifier = std::string(kIdentifier);
  c.dev_url = std::string(kDevUrl);
  c.global_script_object = true;
  c.content_security_policy = std::nullopt;
  c.local_file_scheme = false;

  ctx->assets = std::make_shared<EmbeddedAssetProvider>(::ui_assets_bundle());
  ctx->default_window_icon = shell::Icon{kWindowIconSize, kWindowIconSize, window_icon_rgba()};
  ctx->package_info = shell::PackageInfo{std::string(kProductName), std::string(kVersion), "Corvalendix developers",
                                         "AI image, video, music and text workflows on an infinite canvas", "app"};
  ctx->authority = make_app_authority();
  // The shell injects its own bridge first; then the dialog plug-in's page script.
  ctx->global_scripts = {shell::dialog_page_script()};
  return ctx;
}

}  // namespace corvalendix::config
