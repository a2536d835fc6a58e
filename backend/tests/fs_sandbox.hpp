// A throw-away home for file-system tests: HOME, XDG folders and TMPDIR point into it, and
// user-dirs.dirs names the Documents folder "Dokumente" (so the XDG entry, not a default,
// is what counts). The environment is restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace shell::testing_fs {

namespace fs = std::filesystem;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is worked out before TMPDIR is redirected below, so it sits in the temp folder the
    // process started with. The process id keeps parallel test processes apart; tests within one
    // process share the path, so whatever an earlier one left is removed first.
    root_ = fs::temp_directory_path() / ("corv-fs-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    home = root_ / "home";
    docs = home / "Dokumente";
    tmp = root_ / "tmp";
    data = home / ".local/share";
    for (const auto& dir : {docs, tmp, home / ".config", data}) fs::create_directories(dir);
    write(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    set("HOME", home.string());
    set("XDG_CONFIG_HOME", (home / ".config").string());
    set("XDG_DATA_HOME", data.string());
    set("TMPDIR", tmp.string());
  }

  void TearDown() override {
    // An empty optional marks a variable that was unset before the test, so it is unset again
    // rather than left as an empty string.
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    // The overload taking an error code keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path home, docs, tmp, data;

 private:
  void set(const std::string& name, const std::string& value) {
    // Only the first call for a name records the old value; a second one would save the sandbox's
    // own value as the original.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace shell::testing_fs
