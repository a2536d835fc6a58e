/*
 * Gives every named logger the same sinks, level and line format. Settings live in one
 * mutex-guarded Sinks object; installing them rewrites it and reconfigures the loggers that
 * already exist, while later loggers are configured from it when first asked for. A logger
 * requested before installation falls back to standard output.
 */
#include "shell/logging.hpp"

#include <algorithm>
#include <string_view>
#include <mutex>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace shell {

namespace {

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by the numeric spdlog level, so the order must follow its enum. Error and critical
    // both print as ERROR, and a level outside the table prints as INFO.
    static constexpr std::string_view names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", "OFF"};
    auto i = static_cast<std::size_t>(msg.level);
    auto name = i < std::size(names) ? names[i] : std::string_view("INFO");
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

struct Sinks {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;
  spdlog::level::level_enum level = spdlog::level::info;
  bool utc = true;
  bool installed = false;
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool utc) {
  auto f = std::make_unique<spdlog::pattern_formatter>(
      utc ? spdlog::pattern_time_type::utc : spdlog::pattern_time_type::local);
  f->add_flag<UpperLevelFlag>('*').set_pattern(kLogPattern);
  return f;
}

// Replaces the logger's whole sink list with pointers to the shared sinks. Lines at info or above
// are flushed at once; trace and debug lines may stay buffered.
void configure(spdlog::logger& logger, const Sinks& s) {
  logger.sinks() = s.sinks;
  logger.set_level(s.level);
  logger.set_formatter(make_formatter(s.utc));
  logger.flush_on(spdlog::level::info);
}

}  // namespace

std::optional<std::string> install_logging(const LogSettings& settings) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.sinks.clear();
  s.level = settings.level;
  s.utc = settings.utc;
  std::optional<std::string> error;
  if (settings.to_stdout) s.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (settings.file) {
    try {
      std::error_code ec;
      std::filesystem::create_directories(settings.file->parent_path(), ec);
      // max_files 0: the one file is truncated when full, no numbered copies are kept.
      s.sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          settings.file->string(), std::max<std::size_t>(settings.max_file_size, 1), 0));
    } catch (const std::exception& e) {
      error = std::string("cannot open log file ") + settings.file->string() + ": " + e.what();
    }
  }
  s.installed = true;
  // Loggers made earlier still hold the old sinks until this pass swaps them.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { configure(*l, s); });
  return error;
}

std::shared_ptr<spdlog::logger> log(const std::string& target) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // Lookup and registration happen under one lock, because spdlog throws when a name is registered
  // twice and two threads may ask for the same new target.
  if (auto existing = spdlog::get(target)) return existing;
  if (!s.installed) s.sinks = {std::make_shared<spdlog::sinks::stdout_sink_mt>()}, s.installed = true;
  auto logger = std::make_shared<spdlog::logger>(target);
  configure(*logger, s);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace shell
