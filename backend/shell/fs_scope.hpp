// The paths the file-system plug-in may touch for a page: allowed folders (with everything
// below them), allowed files and folder-name prefix rules, plus the paths the user picked in
// dialogs, which are remembered in a small JSON file across runs. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/fs_beneath.hpp"

namespace shell {

inline constexpr const char* kTraversalRefusal = "cannot traverse directory, rewrite the path without the use of `../`";

// Longer paths, or paths of more components, are refused before any work on them.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxPathParts = 512;

class FsScope {
 public:
  void allow_dir(const std::filesystem::path& dir);  // the folder and everything below it
  void allow_file(const std::filesystem::path& file);
  // Every entry of `dir` whose name begins `prefix`, with everything below it (not `dir` itself).
  void allow_prefix(const std::filesystem::path& dir, std::string prefix);

  // Nothing when `path` may be touched, else the refusal text.
  std::optional<std::string> check(const std::string& path) const;
  // Where an allowed `path` lies: the allowed folder it is below and the names from there,
  // all links resolved, so a writer can open it beneath that folder; else the refusal text.
  std::variant<BeneathPath, std::string> locate(const std::string& path) const;

  // Remembers picks in `file`: re-adds those stored there and saves every later pick to it.
  // A missing file holds no picks. Returns an error text when the file cannot be read (the
  // scope still saves later picks there).
  std::optional<std::string> load(const std::filesystem::path& file);
  // Adds a picked path (a folder with everything below it) and saves the picks. The path
  // joins the scope even when saving fails; the error text says why.
  std::optional<std::string> remember_pick(const std::filesystem::path& path, bool is_dir);

 private:
  struct Pick {
    std::filesystem::path path;
    bool is_dir;
  };
  struct Prefix {
    std::filesystem::path dir;
    std::string prefix;
  };
  void add_locked(const std::filesystem::path& path, bool is_dir);
  std::optional<std::string> save_locked() const;

  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> dirs_, files_;
  std::vector<Prefix> prefixes_;
  std::vector<Pick> picks_;
  std::filesystem::path store_;
};

// Where the picks of the application `identifier` are remembered.
std::filesystem::path picked_paths_file(const std::string& identifier);

// Where export temp entries are made: the user's cache folder when it is a real folder of
// this user that nobody else may write to (made 0700 when missing), else the system
// temporary folder (nothing when that is unusable too). Never a folder another user could
// have prepared.
std::filesystem::path export_temp_base();
// The folders that may hold export temp entries: export_temp_base() and the system
// temporary folder.
std::vector<std::filesystem::path> export_temp_folders();

// The default scope: the Documents folder, the "wqx_export_" entries of the export temp
// folders, and the remembered picks. Returns an error text when the picks cannot be read.
std::optional<std::string> seed_default_scope(FsScope& scope, const std::string& identifier);

}  // namespace shell
