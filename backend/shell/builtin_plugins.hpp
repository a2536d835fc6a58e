// The shell's own plug-ins that every application has (app, event, window, path, resources).
#pragma once

#include <memory>
#include <vector>

#include "shell/app.hpp"

namespace shell {

std::vector<std::unique_ptr<Plugin>> builtin_plugins();

// The version of this shell, reported by the app plug-in.
inline constexpr const char* kShellVersion = "1.0.0";

}  // namespace shell
