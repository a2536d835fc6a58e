// The path plug-in ("plugin:path|<command>") and the base folders that it and the
// file-system plug-in name: "Document", "Temp", "Home", "AppData", "AppLocalData",
// "AppCache", "AppLog", "Download", "Desktop", "Picture", "Video", "Audio".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/outcome.hpp"

namespace shell {

// The folder a base-folder name stands for; App* folders belong to `identifier`. Nothing for
// an unknown name.
std::optional<std::filesystem::path> base_directory(std::string_view name, const std::string& identifier);

// Runs one path command; nothing when there is no such command.
std::optional<Outcome> run_path_command(std::string_view command, const json& args, const std::string& identifier);

}  // namespace shell
