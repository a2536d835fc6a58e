// Where and how the backend logs.
#pragma once

#include <filesystem>

#include "shell/logging.hpp"

namespace corvalendix {

// The product-named log file in the per-application log folder (XDG state home).
std::filesystem::path app_log_file();
shell::LogSettings app_log_settings();

}  // namespace corvalendix
