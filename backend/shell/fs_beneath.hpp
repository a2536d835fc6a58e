// Opening a path below a root folder's descriptor without ever following a link, so that
// checking where a path leads and touching it are one step: a folder swapped for a link
// between the two can never send a write elsewhere. Also the rule for what a page may read
// or write there: regular files only, opened without blocking, up to a size bound.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// Larger files are refused for reading whole or writing from the page.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;

// An errno-like code for "not a regular file" (a folder has EISDIR instead).
inline constexpr int kNotRegular = -1000;

// "Is a directory (os error 21)"; also knows kNotRegular.
std::string file_error_text(int err);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A path as a root folder (the place the caller trusts) and the names below it.
struct BeneathPath {
  std::string root;
  std::vector<std::string> parts;  // no "", "." or ".."; may be empty (the root itself)
};

// `path` below "/" (relative paths below the working folder), taken lexically: for callers
// that trust the whole path and still want no link followed.
BeneathPath whole_path(const std::string& path);

// Opens the root itself (links in it are followed: it is the trusted part).
int open_root(const std::string& root, UniqueFd& out);

// Opens the folder holding the last part (the root when there is only one), creating missing
// folders on the way when `make_parents`; 0 or the errno. No link is ever followed.
int open_parent_beneath(int root, const std::vector<std::string>& parts, bool make_parents, UniqueFd& out);

// Opens `parts` below `root` with `flags` (O_NOFOLLOW and O_CLOEXEC are added): every part
// but the last must be a folder, no part may be a link. 0 or the errno.
int open_beneath(int root, const std::vector<std::string>& parts, int flags, mode_t mode, bool make_parents,
                 UniqueFd& out);

// For reading: non-blocking open, then only a regular file within the bound is kept (the
// descriptor is made blocking again). 0, the errno, kNotRegular, EISDIR or EFBIG.
int open_regular_at(int dir, const std::string& name, UniqueFd& out, std::uint64_t max = kMaxFileBytes);
// The same for a whole path whose links the caller accepts (its last one included).
int open_regular_path(const std::string& path, UniqueFd& out, std::uint64_t max = kMaxFileBytes);
// The same check on a descriptor already open.
int check_regular(int fd, std::uint64_t max = kMaxFileBytes);

// For writing (or any open of an existing file by flags): opens `name` in `dir` without
// following a link and without blocking, keeps it only when it is a regular file, and cuts
// it to length 0 when `truncate` (never before the check).
int open_for_write_at(int dir, const std::string& name, int flags, bool truncate, UniqueFd& out);

// Opens the folder that holds `at`'s last name, beneath its root (created, with missing
// folders below it, when `make_parents`); 0 or the errno (EISDIR for the root itself).
int open_parent_of(const BeneathPath& at, bool make_parents, UniqueFd& out);

// The names in the folder open at `dir` ("." and ".." left out); 0 or the errno.
int list_names(int dir, std::vector<std::string>& out);

// Removes `name` in `dir`, a folder with everything in it, never leaving `dir` through a
// link; 0 or the errno of the first failure.
int remove_tree_at(int dir, const std::string& name);

// Forces the portable walk instead of openat2 (tests cover both roads).
void set_beneath_walk_only(bool on);

}  // namespace shell
