// Shared pieces of the project command tests: a throw-away folder, small file helpers, the
// system's sha256sum for an outside opinion, and calls through the real dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/dispatcher.hpp"
#include "app_states.hpp"
#include "test_app.hpp"

namespace corvalendix::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  explicit TempFolder(const fs::path& under = fs::temp_directory_path()) {
    std::string tmpl = (under / "corv-project-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The digest coreutils computes for the file.
inline std::string sha256sum_of(const fs::path& p) {
  std::string cmd = "sha256sum '" + p.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return {};
  char buf[65] = {};
  size_t n = std::fread(buf, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buf, n);
}

struct ProjectCommands : ::testing::Test {
  TestApp app{app_states()};
  TempFolder tmp;

  shell::Outcome call(const std::string& name, shell::json args) {
    Answer answer;
    if (!dispatch_command(app, shell::InvokeCall{name, std::move(args), {}}, answer.responder()))
      return shell::Outcome::err("not dispatched");
    return answer.wait();
  }
  // The "project-progress" events so far as [phase, percent, message, failures], then cleared.
  std::vector<shell::json> take_progress() {
    std::vector<shell::json> out;
    for (const auto& [event, payload] : app.emitted) {
      EXPECT_EQ(event, "project-progress");
      out.push_back({payload["phase"], payload["percent"], payload["message"], payload["failures"]});
    }
    app.emitted.clear();
    return out;
  }
};

}  // namespace corvalendix::testing
