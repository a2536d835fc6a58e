/*
 * Resolves per-user folders from the environment, with fallbacks below the home folder, which
 * itself comes from HOME, then the password database, then "/". User folders take one more step:
 * they read a file in the config folder and use the first usable line for their key.
 */
#include "shell/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace shell {

namespace {
std::filesystem::path from_env(const char* name, const char* fallback_below_home) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return v;  // relative values are invalid by the standard and ignored
  return home_dir() / fallback_below_home;
}
}  // namespace

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path xdg_data_home() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path xdg_cache_home() { return from_env("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path xdg_state_home() { return from_env("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path xdg_config_home() { return from_env("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path xdg_user_dir(const std::string& name, const std::string& fallback) {
  // Lines look like: XDG_DOCUMENTS_DIR="$HOME/Documents"
  std::ifstream in(xdg_config_home() / "user-dirs.dirs");
  std::string line, key = "XDG_" + name + "_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // For "$HOME/Documents" six characters go, so the rest stays relative; joining "/Documents"
    // would discard home_dir(). A bare "$HOME" loses five and gives the home folder.
    if (value.rfind("$HOME", 0) == 0) return home_dir() / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home_dir() / fallback;
}

}  // namespace shell
