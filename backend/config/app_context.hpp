// The application context: product configuration, assets, icon, package information,
// permissions and page scripts, all from constants compiled into the executable.
#pragma once

#include <memory>
#include <string_view>

#include "config/embedded_assets.hpp"
#include "shell/context.hpp"

// The user interface's assets, linked in from the build of dist/.
CORVALENDIX_DECLARE_ASSET_BUNDLE(ui_assets);

namespace corvalendix::config {

inline constexpr std::string_view kProductName = "Corvalendix";
inline constexpr std::string_view kVersion = "3.3.3";
inline constexpr std::string_view kIdentifier = "app.corvalendix.desktop";
inline constexpr std::string_view kDevUrl = "http://localhost:5173/";
inline constexpr std::string_view kFrontendDist = "../dist";

std::shared_ptr<const shell::Context> build_app_context();

}  // namespace corvalendix::config
