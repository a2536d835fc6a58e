// Where the webview's own downloads go: the user's download folder, under a name that no file
// there has yet. The page is told nothing of these downloads, so nothing may be lost to them.
#pragma once

#include <filesystem>
#include <string>

namespace shell {

// The suggested name reduced to one plain file name ("download" when nothing is left of it).
std::string download_file_name(const std::string& suggested);

// `folder` / the name, numbered " (2)", " (3)", … before the extension while that path exists.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& suggested);

}  // namespace shell
