// The logging plug-in: spdlog loggers named by target (module path), all writing through one
// set of sinks configured once at start.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

namespace shell {

struct LogSettings {
  spdlog::level::level_enum level = spdlog::level::info;
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // one file, replaced when it would pass max_file_size
  std::size_t max_file_size = 40'000;
  bool utc = true;
};

// "[2026-12-21][18:54:42][app_lib][INFO] message"
inline constexpr const char* kLogPattern = "[%Y-%m-%d][%H:%M:%S][%n][%*] %v";

// Installs the sinks; returns an error text when the log file cannot be opened (standard
// output still works then). Loggers made before or after share the same sinks.
std::optional<std::string> install_logging(const LogSettings& settings);

// The logger of one target, e.g. log("app_lib")->info(...).
std::shared_ptr<spdlog::logger> log(const std::string& target);

}  // namespace shell
