/*
 * Opens, lists and removes files relative to a folder descriptor, so that a link met below it is
 * refused and not followed. A path is resolved in one openat2 call where possible, or else by a
 * walk that opens one folder at a time and uses each as the base of the next. The openers return 0
 * or an error code and fill their UniqueFd only on success. The regular-file openers share one
 * order: open without blocking, check the descriptor, then make it blocking again.
 */
#include "shell/fs_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace shell {

namespace {

// Read at each beneath-open; atomic, so that switching it while another thread opens files is no
// data race.
std::atomic<bool> walk_only{false};

int openat2_beneath(int root, const std::string& rel, int flags, mode_t mode) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // A mode may only come with a flag that creates.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  // O_NOFOLLOW guards the last part only; these flags refuse a link in any part and any step that
  // would leave root.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd;
  do fd = static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
  while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)root, (void)rel, (void)flags, (void)mode;
  // Reported as a missing system call, so a build without its number takes the walk.
  errno = ENOSYS;
  return -1;
#endif
}

// The kernel lacks openat2, or a sandbox filters it: the walk does the same work.
bool openat2_unavailable(int err) { return err == ENOSYS || err == EPERM || err == E2BIG; }

// Joins the first count names: {a, b, c} with 2 gives "a/b", the folder that holds c.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string rel;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) rel += '/';
    rel += parts[i];
  }
  return rel;
}

}  // namespace

std::string file_error_text(int err) {
  // Tested first because -1000 is no system error that strerror could name.
  if (err == kNotRegular) return "not a regular file";
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

BeneathPath whole_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // The working folder could not be read, so a relative path is taken below "/"; an absolute one
  // stays as it is.
  if (ec) abs = std::filesystem::path("/") / path;
  BeneathPath out{"/", {}};
  // "/a/./b/../c/" becomes the parts a and c: normalizing drops "." and b with its "..", and the
  // empty part left by the trailing slash is skipped.
  for (const auto& part : abs.lexically_normal().relative_path())
    if (!part.empty() && part != ".") out.parts.push_back(part.string());
  return out;
}

void set_beneath_walk_only(bool on) { walk_only = on; }

int open_root(const std::string& root, UniqueFd& out) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  out = UniqueFd(fd);
  return 0;
}

int open_parent_beneath(int root, const std::vector<std::string>& parts, bool make_parents, UniqueFd& out) {
  if (parts.empty()) return EINVAL;
  const std::size_t folders = parts.size() - 1;
  if (folders == 0) {
    // A duplicate, so that out owns a descriptor of its own and the caller's root stays open.
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
  }
  // openat2 cannot create missing folders on the way, so make_parents needs the walk.
  if (!make_parents && !walk_only) {
    int fd = openat2_beneath(root, joined(parts, folders), O_RDONLY | O_DIRECTORY, 0);
    if (fd >= 0) {
      out = UniqueFd(fd);
      return 0;
    }
    // Other errors are final, such as ELOOP for a link; only an unusable openat2 goes on to the
    // walk.
    if (!openat2_unavailable(errno)) return errno;
  }
  UniqueFd current;
  int at = root;
  for (std::size_t i = 0; i < folders; ++i) {
    const char* name = parts[i].c_str();
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make_parents) {
      // EEXIST means another thread or process made the name first; the second open then still
      // refuses it if it is a link or no folder.
      if (::mkdirat(at, name, 0777) != 0 && errno != EEXIST) return errno;
      fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    // Closes the previous folder, which is safe to do only now that the next one is open. The
    // caller's root is never held here, so it is not closed.
    current = UniqueFd(fd);
    at = fd;
  }
  out = std::move(current);
  return 0;
}

int open_beneath(int root, const std::vector<std::string>& parts, int flags, mode_t mode, bool make_parents,
                 UniqueFd& out) {
  if (parts.empty()) {
    // The root itself: only a folder can be opened there.
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
  }
  if (!make_parents && !walk_only) {
    int fd = openat2_beneath(root, joined(parts, parts.size()), flags, mode);
    if (fd >= 0) {
      out = UniqueFd(fd);
      return 0;
    }
    if (!openat2_unavailable(errno)) return errno;
  }
  UniqueFd parent;
  if (int err = open_parent_beneath(root, parts, make_parents, parent)) return err;
  // The parent is already pinned by its descriptor, so renaming or replacing folders above it
  // cannot redirect this open.
  int fd = ::openat(parent.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  out = UniqueFd(fd);
  return 0;
}

int open_parent_of(const BeneathPath& at, bool make_parents, UniqueFd& out) {
  if (at.parts.empty()) return EISDIR;
  UniqueFd root;
  int err = open_root(at.root, root);
  if (err == ENOENT && make_parents) {
    std::error_code ec;
    std::filesystem::create_directories(at.root, ec);
    err = ec ? ec.value() : open_root(at.root, root);
  }
  if (err) return err;
  return open_parent_beneath(root.get(), at.parts, make_parents, out);
}

int list_names(int dir, std::vector<std::string>& out) {
  // A fresh open and not a duplicate: closedir will close it, and its read position is separate
  // from that of the caller's dir.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    int err = errno;
    ::close(fd);
    return err;
  }
  // readdir returns null both at the end and on failure; clearing errno first lets the two be told
  // apart.
  errno = 0;
  while (auto* entry = ::readdir(listing)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") out.emplace_back(n);
  }
  int err = errno;
  ::closedir(listing);
  return err;
}

int remove_tree_at(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link counts as a non-folder here, so the link itself is removed and its target is left
  // alone.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
  // O_NOFOLLOW again, in case the folder was swapped for a link after the stat.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  UniqueFd sub(fd);
  std::vector<std::string> names;
  // The names are collected before anything is deleted, so removals cannot disturb the listing. A
  // failure does not stop the loop, but the first one is returned and the folder is then kept.
  int first = list_names(fd, names);
  for (const auto& n : names)
    if (int e = remove_tree_at(fd, n); e && !first) first = e;
  if (first) return first;
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int check_regular(int fd, std::uint64_t max) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  // A file of exactly max bytes passes; one byte more gives EFBIG.
  if (static_cast<std::uint64_t>(st.st_size) > max) return EFBIG;
  return 0;
}

namespace {

int keep_regular(int fd, UniqueFd& out, std::uint64_t max) {
  // Takes ownership at once, so every error return below closes the descriptor.
  UniqueFd owned(fd);
  if (int err = check_regular(fd, max)) return err;
  int fl = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was needed for the open alone; the caller gets an ordinary blocking
  // descriptor.
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return errno;
  out = std::move(owned);
  return 0;
}

}  // namespace

int open_regular_at(int dir, const std::string& name, UniqueFd& out, std::uint64_t max) {
  // Non-blocking, so that a FIFO cannot hang the open; a link is refused.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  return keep_regular(fd, out, max);
}

int open_regular_path(const std::string& path, UniqueFd& out, std::uint64_t max) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  return keep_regular(fd, out, max);
}

int open_for_write_at(int dir, const std::string& name, int flags, bool truncate, UniqueFd& out) {
  // O_TRUNC waits until the target is known to be a regular file.
  int fd = ::openat(dir, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  UniqueFd owned(fd);
  // With this maximum the size is no bound, so only the file type can refuse.
  if (int err = check_regular(fd, UINT64_MAX)) return err;
  // Cuts the very file that was checked, through its descriptor; flags must therefore open it for
  // writing when truncate is set.
  if (truncate && ::ftruncate(fd, 0) != 0) return errno;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return errno;
  out = std::move(owned);
  return 0;
}

}  // namespace shell
