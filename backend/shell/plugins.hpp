// The shell's registrable plug-ins.
#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/logging.hpp"

namespace shell {

std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_http_plugin();
// Installs the log sinks when registered, so everything after it is recorded.
std::unique_ptr<Plugin> make_log_plugin(const LogSettings& settings);

}  // namespace shell
