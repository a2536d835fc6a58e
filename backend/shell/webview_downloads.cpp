/*
 * Turns a suggested name into a path in the download folder that nothing occupies yet: the name is
 * first reduced to one plain part, then numbered until no entry has it.
 */
#include "shell/webview_downloads.hpp"

#include <system_error>

namespace shell {

namespace fs = std::filesystem;

std::string download_file_name(const std::string& suggested) {
  // A server may suggest a path; only its last part names the file.
  auto slash = suggested.find_last_of("/\\");
  std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  std::string out;
  for (char c : name) out += (static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? "download" : out;
}

fs::path free_download_path(const fs::path& folder, const std::string& suggested) {
  const std::string name = download_file_name(suggested);
  // The last dot splits the name, so "a.tar.gz" is numbered as "a.tar (2).gz".
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  fs::path candidate = folder / name;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone also counts as taken.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

}  // namespace shell
