// Local file work the webview cannot do itself: export names in the temporary folder,
// chunked text writes, base64 writes (one file or a batch) and showing a folder in the
// desktop's file manager. Every function answers the page's value or its error text.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/fs_beneath.hpp"
#include "shell/outcome.hpp"

namespace shell {
class FsScope;
}

namespace corvalendix {

// Where `path` may be written (a trusted folder and the names below it, opened without
// following links), else the refusal (ErrorKind::Forbidden) whose text the page receives.
using PathGuard = std::function<Result<shell::BeneathPath>(const std::string& path)>;
// The guard of the file-system plug-in's scope; the scope must outlive it.
PathGuard scope_guard(const shell::FsScope& scope);
// Shows `folder` to the user; nothing on success, else the cause of the failure.
using FolderOpener = std::function<Result<void>(const std::string& folder)>;

// One file of a batch, as views of the call's texts: a large batch is not copied.
struct Base64FileRef {
  std::string_view path;
  std::string_view base64_data;  // a data URL or bare base64
};

// Writes the chunks one after another into `path` (created or cut to length 0; its folder
// must exist).
shell::Outcome write_file_chunked(const std::string& path, std::span<const std::string_view> chunks,
                                  const PathGuard& guard);

// "<base>/wqx_export_<UTC ms>_<16 random hex>.json", made empty (0600) and exclusively in
// the export temp base (the user's cache folder, else the system temporary folder).
shell::Outcome get_export_temp_file_path();
// "<base>/wqx_export_assets_<UTC ms>_<16 random hex>", made exclusively (0700).
shell::Outcome get_export_temp_dir();

// Decodes the payload (after the first comma, or all of it) and writes it to `path`,
// creating every missing parent folder.
shell::Outcome write_base64_to_file(const std::string& path, std::string_view base64_data, const PathGuard& guard);

// Writes the items in order and stops at the first failure; earlier files stay written.
shell::Outcome write_base64_to_files_batch(std::span<const Base64FileRef> items, const PathGuard& guard);

// Opens the folder at the trimmed `path`, or the folder holding it when it names a file.
shell::Outcome open_folder_in_explorer(const std::string& path, const FolderOpener& opener);

// Opens a folder in the desktop's file manager through GIO's default handler.
FolderOpener default_folder_opener();

}  // namespace corvalendix
