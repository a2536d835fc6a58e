/*
 * Installs file-only logging, writes through log() and reads the file back to check the line form,
 * the level filter, the UTC stamp and the size cap. Each test takes a path from fresh_log and
 * calls install_logging before its first line. Nothing flushes in between, so a line has to be in
 * the file by the time its log call returns.
 */
#include "shell/logging.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace shell {

namespace {
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only names the file: the nested directory does not exist afterwards, so install_logging has to
// create it. Both tests share one directory per process, and each call wipes what the other left.
std::filesystem::path fresh_log(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("corv-log-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir / "nested" / name;
}
}  // namespace

TEST(Logging, LineFormInfoAndAboveOnlyAndUtc) {
  auto file = fresh_log("Corvalendix.log");
  LogSettings s;
  s.to_stdout = false;
  s.file = file;
  ASSERT_FALSE(install_logging(s).has_value());
  log("app_lib")->debug("not recorded");
  log("app_lib")->info("Close requested - preventing default");
  log("app_lib::builtin_proxy")->warn("[builtin_proxy] careful");
  log("app_lib::proxy_server")->error("[Proxy] broken");

  auto text = read_all(file);
  EXPECT_EQ(text.find("not recorded"), std::string::npos);
  std::regex line(R"(\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[([a-z_:]+)\]\[(INFO|WARN|ERROR)\] (.*))");
  std::istringstream lines(text);
  std::vector<std::smatch> found;
  std::vector<std::string> kept;
  for (std::string l; std::getline(lines, l);) kept.push_back(l);
  ASSERT_EQ(kept.size(), 3u) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(kept[0], m, line)) << kept[0];
  EXPECT_EQ(m[7], "app_lib");
  EXPECT_EQ(m[8], "INFO");
  EXPECT_EQ(m[9], "Close requested - preventing default");
  ASSERT_TRUE(std::regex_match(kept[1], m, line));
  EXPECT_EQ(m[7], "app_lib::builtin_proxy");
  EXPECT_EQ(m[8], "WARN");
  ASSERT_TRUE(std::regex_match(kept[2], m, line));
  EXPECT_EQ(m[8], "ERROR");

  // The stamp is UTC: it matches gmtime of now to the hour (allowing a tick over the hour).
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // m last held the ERROR line, so the first line is matched again before its hour is read. A line
  // stamped 23:59:59 and checked just after midnight passes, as (23 + 1) % 24 is 0.
  ASSERT_TRUE(std::regex_match(kept[0], m, line));
  int hour = std::stoi(m[4]);
  EXPECT_TRUE(hour == utc.tm_hour || (hour + 1) % 24 == utc.tm_hour);
}

TEST(Logging, OneFileNeverPassesTheCap) {
  auto file = fresh_log("capped.log");
  LogSettings s;
  s.to_stdout = false;
  s.file = file;
  s.max_file_size = 40'000;
  ASSERT_FALSE(install_logging(s).has_value());
  const std::string filler(180, 'x');
  // With at least 180 bytes a line, 2000 lines come to over 360,000 bytes, nine times the cap. The
  // size is checked after every line, so even a brief overshoot fails.
  for (int i = 0; i < 2000; ++i) {
    log("app_lib")->info("line {} {}", i, filler);
    ASSERT_LE(std::filesystem::file_size(file), 40'000u);
  }
  // The newest line survives, and no numbered copies are left beside the file.
  EXPECT_NE(read_all(file).find("line 1999 "), std::string::npos);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(file.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace shell
