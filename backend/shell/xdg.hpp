// Per-user folders by the XDG base-directory conventions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

std::filesystem::path home_dir();
std::filesystem::path xdg_data_home();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path xdg_cache_home();  // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path xdg_state_home();  // $XDG_STATE_HOME or ~/.local/state (logs)
std::filesystem::path xdg_config_home(); // $XDG_CONFIG_HOME or ~/.config
// A user folder from user-dirs.dirs (e.g. "DOCUMENTS"), else ~/<fallback>.
std::filesystem::path xdg_user_dir(const std::string& name, const std::string& fallback);

}  // namespace shell
