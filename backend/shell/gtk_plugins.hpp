// Plug-ins that need the toolkit: window control, native dialogs, and the granted
// plug-ins this desktop does not offer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {

// Told of every path the user picks in a dialog (a folder with everything below it).
using PickRecorder = std::function<void(const std::string& path, bool is_dir)>;

std::unique_ptr<Plugin> make_window_plugin();
// `scripted`: answers by command ("open", "save", "ask", "confirm") given instead of showing
// dialogs; only automated runs pass one.
std::unique_ptr<Plugin> make_dialog_plugin(PickRecorder recorder, std::optional<json> scripted);
std::vector<std::unique_ptr<Plugin>> make_unsupported_plugins();

// The page script that puts native dialogs behind alert and confirm.
const char* dialog_page_script();

}  // namespace shell
