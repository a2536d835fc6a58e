/*
 * Composes the log path as identifier, "logs" and product name plus ".log" under the XDG state
 * folder, then fills settings that keep info and above.
 */
#include "lib/log_settings.hpp"

#include "config/app_context.hpp"
#include "shell/xdg.hpp"

namespace corvalendix {

std::filesystem::path app_log_file() {
  return shell::xdg_state_home() / std::string(config::kIdentifier) / "logs" /
         (std::string(config::kProductName) + ".log");
}

shell::LogSettings app_log_settings() {
  shell::LogSettings s;
  s.level = spdlog::level::info;
  s.to_stdout = true;
  s.file = app_log_file();
  s.max_file_size = 40'000;
  s.utc = true;
  return s;
}

}  // namespace corvalendix
