// The shell's registrable plug-ins.
#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/logging.hpp"

namespace shell {

class FsScope;

// "plugin:fs|..." limited to `scope`; its resource ids are closed by the resources plug-in.
std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsScope> scope);
// "plugin:resources|close {rid}": closes what another plug-in opened.
std::unique_ptr<Plugin> make_resources_plugin();
// "plugin:path|...": path arithmetic and the base folders.
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_http_plugin();
// Installs the log sinks when registered, so everything after it is recorded.
std::unique_ptr<Plugin> make_log_plugin(const LogSettings& settings);

}  // namespace shell
