// The once-only set-up hook: starts the built-in proxy and opens the main window.
#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"

namespace corvalendix {

inline constexpr const char* kMainWindowLabel = "main";
shell::WindowConfig main_window_config();

std::optional<std::string> setup_application(shell::App& app);

}  // namespace corvalendix
