/*
 * Decides which paths the page may use and keeps the list of picked ones across runs.
 * FsScope::locate resolves the links in a path, compares the result with the allowed folders,
 * files and name prefixes, and returns either a refusal text or a root folder with the components
 * below it. One mutex guards these lists, the picks and the store's path. load() has to run before
 * picks are written to disk, because it sets where they go. The last functions find temporary
 * folders for exports and set up the default scope.
 */
#include "shell/fs_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/xdg.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Counts links over the whole walk, not per component, so a loop such as a -> b -> a ends after 40
// with no result.
constexpr int kMaxSymlinkHops = 40;

// "/a/b/" becomes "/a/b", while "/" stays. A trailing separator would count as one more, empty
// component and break the comparisons below.
fs::path strip_trailing_separator(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Absolute and lexically normal; relative paths are taken from the working folder.
fs::path lexical_absolute(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // With no usable working folder the path is placed under the root, so callers still get an
  // absolute one.
  if (ec) abs = fs::path("/") / p;
  return strip_trailing_separator(abs.lexically_normal());
}

// Follows every symbolic link the path runs through, its last component included, even
// when the link's target does not exist yet: a write through a dangling link would create
// the target. Missing components are kept as they are. Nothing on a link loop.
std::optional<fs::path> resolve_links(const fs::path& path) {
  fs::path abs = lexical_absolute(path);
  // Skips the root, which `out` starts with. `rest` holds the components still to walk, and `out`
  // holds the part already resolved.
  std::deque<fs::path> rest(std::next(abs.begin()), abs.end());
  fs::path out = abs.root_path();
  int hops = 0;
  while (!rest.empty()) {
    fs::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Reached only through link targets, since normalising removed ".." from the path itself.
      // `out` has no links left in it, so its parent is the real one, and the parent of the root
      // is the root.
      out = out.parent_path();
      continue;
    }
    fs::path next = out / part;
    std::error_code ec;
    auto status = fs::symlink_status(next, ec);
    if (ec || !fs::is_symlink(status)) {
      out = std::move(next);
      continue;
    }
    if (++hops > kMaxSymlinkHops) return std::nullopt;
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    if (target.is_absolute()) out = target.root_path();
    std::vector<fs::path> parts(target.has_root_path() ? std::next(target.begin()) : target.begin(), target.end());
    // The target's components go in front of what is left, as they may be links too. For /a/link/x
    // with link -> ../b, `out` is /a and the rest becomes "..", "b", "x", giving /b/x. An absolute
    // target starts over from the root.
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  return strip_trailing_separator(out);
}

// Component-wise, so "/a/bc" is not below "/a/b".
bool below_or_equal(const fs::path& candidate, const fs::path& base) {
  auto [b, c] = std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
  return b == base.end();
}

// Compares whole components, so a name like "a..b" is allowed.
bool has_parent_segment(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

void FsScope::allow_dir(const fs::path& dir) {
  std::lock_guard lock(mutex_);
  dirs_.push_back(lexical_absolute(dir));
}

void FsScope::allow_file(const fs::path& file) {
  std::lock_guard lock(mutex_);
  files_.push_back(lexical_absolute(file));
}

void FsScope::allow_prefix(const fs::path& dir, std::string prefix) {
  std::lock_guard lock(mutex_);
  prefixes_.push_back(Prefix{lexical_absolute(dir), std::move(prefix)});
}

std::optional<std::string> FsScope::check(const std::string& path) const {
  auto located = locate(path);
  if (auto* refusal = std::get_if<std::string>(&located)) return std::move(*refusal);
  return std::nullopt;
}

std::variant<BeneathPath, std::string> FsScope::locate(const std::string& path) const {
  std::string forbidden = "forbidden path: " + path;
  // Bounded before anything else, so the walk below stays short whatever the page sends.
  if (path.size() > kMaxPathBytes || std::count(path.begin(), path.end(), '/') > std::ptrdiff_t(kMaxPathParts))
    return forbidden;
  fs::path given(path);
  // Must come before resolve_links, which would cancel ".." by text alone: "link/.." would vanish
  // even where the link leads to another folder.
  if (has_parent_segment(given)) return std::string(kTraversalRefusal);
  if (path.empty()) return forbidden;
  auto candidate = resolve_links(given);
  if (!candidate) return forbidden;

  std::vector<fs::path> dirs, files;
  std::vector<Prefix> prefixes;
  {
    // Copies the lists so that the lock is not held while links are looked up on disk.
    std::lock_guard lock(mutex_);
    dirs = dirs_;
    files = files_;
    prefixes = prefixes_;
  }
  // Call it only with a root that below_or_equal accepted, or the iterator would run past the end.
  // For /d/x/y under /d it skips "/" and "d" and leaves x and y; for /d itself the parts are
  // empty.
  auto below = [&](const fs::path& root) {
    BeneathPath out{root.string(), {}};
    for (auto it = std::next(candidate->begin(), std::distance(root.begin(), root.end())); it != candidate->end(); ++it)
      if (!it->empty() && *it != ".") out.parts.push_back(it->string());
    return out;
  };
  // Allowed entries are resolved at each check: a folder may be created or relinked later.
  for (const auto& dir : dirs)
    if (auto real = resolve_links(dir); real && below_or_equal(*candidate, *real)) return below(*real);
  // A single file is given as its folder plus one name, so its neighbours stay refused.
  for (const auto& file : files)
    if (auto real = resolve_links(file); real && *candidate == *real)
      return BeneathPath{real->parent_path().string(), {real->filename().string()}};
  for (const auto& rule : prefixes) {
    auto real = resolve_links(rule.dir);
    // The folder itself is skipped because it has no component after it to compare with the
    // prefix.
    if (!real || *candidate == *real || !below_or_equal(*candidate, *real)) continue;
    auto first = std::next(candidate->begin(), std::distance(real->begin(), real->end()));
    // Only the first component below the folder has to carry the prefix, and everything beneath it
    // is then allowed. With prefix "tmp_", tmp_1/a.txt passes and other/tmp_1 does not.
    if (first->string().starts_with(rule.prefix)) return below(*real);
  }
  return forbidden;
}

// The caller must hold mutex_. A repeated pick changes nothing, which remember_pick reads from the
// size of picks_. The same path may be listed once as a file and once as a folder.
void FsScope::add_locked(const fs::path& path, bool is_dir) {
  fs::path abs = lexical_absolute(path);
  for (const auto& pick : picks_)
    if (pick.path == abs && pick.is_dir == is_dir) return;
  picks_.push_back(Pick{abs, is_dir});
  (is_dir ? dirs_ : files_).push_back(abs);
}

std::optional<std::string> FsScope::load(const fs::path& file) {
  std::lock_guard lock(mutex_);
  // Set before the file is looked at, so that picks made on a first run, when there is no file
  // yet, have a place to be saved.
  store_ = file;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (ec) return "cannot read remembered paths at path: " + file.string() + " with error: " + ec.message();
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read remembered paths at path: " + file.string() + " with error: " + errno_text(errno);
  nlohmann::json data = nlohmann::json::parse(in, nullptr, false);
  if (data.is_discarded() || !data.is_array())
    return "cannot read remembered paths at path: " + file.string() + " with error: not a JSON array";
  std::size_t skipped = 0;
  for (const auto& item : data) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("dir") ||
        !item["dir"].is_boolean()) {
      ++skipped;
      continue;
    }
    add_locked(item["path"].get<std::string>(), item["dir"].get<bool>());
  }
  // A notice rather than a failure: the well-formed entries have been added by now.
  if (skipped) return "ignored " + std::to_string(skipped) + " malformed remembered paths in " + file.string();
  return std::nullopt;
}

std::optional<std::string> FsScope::remember_pick(const fs::path& path, bool is_dir) {
  std::lock_guard lock(mutex_);
  std::size_t before = picks_.size();
  add_locked(path, is_dir);
  // Nothing is written for a known pick or before load() has named a store. If saving fails, the
  // pick still holds for this run.
  if (picks_.size() == before || store_.empty()) return std::nullopt;
  return save_locked();
}

// Writes a temporary file beside the store and renames it over, so a crash never leaves a
// half-written list.
std::optional<std::string> FsScope::save_locked() const {
  nlohmann::json data = nlohmann::json::array();
  for (const auto& pick : picks_) data.push_back({{"path", pick.path.string()}, {"dir", pick.is_dir}});
  // A path with invalid UTF-8 would make dump() throw; the replace handler writes a substitute
  // character instead.
  std::string text = data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  auto fail = [this](const std::string& what, int err) {
    return "cannot save remembered paths at path: " + store_.string() + " with error: " + what +
           (err ? ": " + errno_text(err) : "");
  };
  std::error_code ec;
  if (store_.has_parent_path()) fs::create_directories(store_.parent_path(), ec);
  if (ec) return fail(ec.message(), 0);

  static std::atomic<unsigned> counter{0};
  fs::path temp = store_;
  // Process id and counter keep two writers from sharing a temporary file. It lies in the store's
  // own folder because rename works only within one file system.
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("open " + temp.string(), errno);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail("write", err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the store's name never points to data that has not reached the
  // disk. A close error is kept only if the flush had none.
  int err = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return fail("flush", err);
  }
  if (::rename(temp.c_str(), store_.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return fail("rename", err);
  }
  return std::nullopt;
}

fs::path picked_paths_file(const std::string& identifier) { return xdg_data_home() / identifier / "picked-paths.json"; }

namespace {

// A folder only this user can change: ours, not a link, no write bit for group or others.
bool private_folder(const fs::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // 022 are the write bits of group and others: mode 0755 passes, 0775 leaves 020 and fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Empty when the system names no usable temporary folder.
fs::path system_temp() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path() : temp;
}

}  // namespace

fs::path export_temp_base() {
  fs::path cache = xdg_cache_home();
  if (!cache.empty() && cache.is_absolute()) {
    std::error_code ec;
    if (cache.has_parent_path()) fs::create_directories(cache.parent_path(), ec);
    // Created with access for this user alone. An existing folder is fine at this point, as
    // private_folder judges it next; if it fails there, the system's temporary folder is used.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    if (!ec && private_folder(cache)) return cache;
  }
  return system_temp();
}

std::vector<fs::path> export_temp_folders() {
  std::vector<fs::path> out;
  // When the base has already fallen back to the system folder both entries are equal, and it is
  // listed once.
  for (auto folder : {export_temp_base(), system_temp()})
    if (!folder.empty() && std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
  return out;
}

std::optional<std::string> seed_default_scope(FsScope& scope, const std::string& identifier) {
  scope.allow_dir(xdg_user_dir("DOCUMENTS", "Documents"));
  for (const auto& folder : export_temp_folders()) scope.allow_prefix(folder, "wqx_export_");
  // Comes last, and its text is only passed on: the folders allowed above stay in force whether or
  // not the remembered picks could be read.
  return scope.load(picked_paths_file(identifier));
}

}  // namespace shell
