/*
 * Reports failed system calls as results that carry the errno, or as a bare errno where a call
 * yields no value, and retries reads and writes that a signal interrupted. Replacing a file starts
 * with AtomicFile::create, continues with writes or copy_from, and ends with one commit; until
 * that succeeds, the destructor removes the temporary file. The text functions share a single
 * UTF-8 decoder, which steps through valid and invalid bytes alike, so validation, repair and
 * trimming agree on where each sequence ends.
 */
#include "commands/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace corvalendix::fileio {

namespace {

constexpr std::size_t kBlock = 1 << 16;

// Takes the result of an open call directly, so errno still belongs to that call when it is read
// here.
Opened opened(int fd) {
  if (fd < 0) return os_failure(errno);
  return Fd(fd);
}

struct Decoded {
  char32_t cp;
  std::size_t len;
  bool valid;
};

// One UTF-8 sequence at i; an invalid one spans its maximal well-formed prefix (at least 1).
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t cp;
  // These bounds apply to the first continuation byte only. They shut out overlong forms (E0
  // 80..9F, F0 80..8F), surrogates (ED A0..BF) and values above U+10FFFF (F4 90..BF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return {0, len, false};
    const auto b = static_cast<unsigned char>(s[i + len]);
    // The offending byte is not counted, so decoding resumes on it: E2 82 41 gives an invalid
    // length of 2, then a plain "A".
    if (b < lo || b > hi) return {0, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
    lo = 0x80, hi = 0xBF;
  }
  return {cp, len, true};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[64];
  std::snprintf(buf, sizeof buf, ".corvalendix-%d-%u-%016llx.tmp", static_cast<int>(getpid()), counter++,
                static_cast<unsigned long long>(rng()));
  return buf;
}

}  // namespace

std::string os_error_text(int err) { return shell::file_error_text(err); }

std::unexpected<Error> os_failure(int err) {
  const ErrorKind kind = err == ENOENT                   ? ErrorKind::NotFound
                         : err == EACCES || err == EPERM ? ErrorKind::Forbidden
                                                         : ErrorKind::Io;
  return std::unexpected(Error{kind, os_error_text(err), err});
}

Opened open_dir(const std::string& path) { return opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

Opened open_subdir(int dir, const std::string& name) {
  return opened(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Opened open_regular_in(int dir, const std::string& name) {
  Fd fd;
  int err = shell::open_regular_at(dir, name, fd);
  // Only these refusals are folded into ENOENT; others, such as EACCES, keep their own code.
  if (err == ELOOP || err == EISDIR || err == shell::kNotRegular) return os_failure(ENOENT);
  if (err) return os_failure(err);
  return fd;
}

Result<std::string> read_all(int fd) {
  std::string out;
  struct stat st;
  // The size is only a hint for the allocation; the loop below reads until end of file whatever
  // fstat said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> buf(kBlock);
  for (;;) {
    // A file that grows while it is read still ends at the bound.
    if (out.size() > shell::kMaxFileBytes) return os_failure(EFBIG);
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

Result<std::string> read_file(const std::string& path) {
  Fd fd;
  if (int err = shell::open_regular_path(path, fd)) return os_failure(err);
  return read_all(fd.get());
}

int write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// O_EXCL makes a name collision fail with EEXIST, and only that draws another name, up to 16
// times. `temp_dir` is borrowed, so it must stay open until commit or destruction.
Result<AtomicFile> AtomicFile::create(int temp_dir) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto name = temp_name();
    int fd = ::openat(temp_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return AtomicFile(temp_dir, std::move(name), Fd(fd));
    if (errno != EEXIST) return os_failure(errno);
  }
  return os_failure(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : dir_(o.dir_), temp_name_(std::move(o.temp_name_)), fd_(std::move(o.fd_)) {
  // An empty name marks an object with nothing to remove; without this the moved-from destructor
  // could unlink the file the new owner is still writing.
  o.temp_name_.clear();
}

AtomicFile::~AtomicFile() {
  if (!temp_name_.empty()) ::unlinkat(dir_, temp_name_.c_str(), 0);
}

int AtomicFile::copy_from(int source) {
  // The kernel copies without a trip through user space where it can.
  for (;;) {
    // Null offsets make the kernel advance both descriptors' positions, so the fallback loop
    // continues after whatever was already copied.
    ssize_t n = ::copy_file_range(source, nullptr, fd_.get(), nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return errno;
  }
  std::vector<unsigned char> buf(kBlock * 16);
  for (;;) {
    ssize_t n = ::read(source, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = write(std::span(buf.data(), static_cast<std::size_t>(n)))) return err;
  }
}

int AtomicFile::commit(int dest_dir, const std::string& name) {
  // Data is flushed before the rename, so the final name never refers to unflushed contents. The
  // descriptor is closed even if the flush failed, the first error wins, and any error leaves
  // temp_name_ set for the destructor.
  int err = ::fdatasync(fd_.get()) != 0 ? errno : 0;
  if (::close(fd_.release()) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(dir_, temp_name_.c_str(), dest_dir, name.c_str()) != 0) err = errno;
  if (err == 0) temp_name_.clear();  // now under its real name: nothing to remove
  return err;
}

void sync_dir(int dir) { ::fsync(dir); }

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (d.valid)
      out.append(text.substr(i, d.len));
    else
      out.append("\xEF\xBF\xBD");
    i += d.len;
  }
  return out;
}

// `i` must be below text.size(), because the decoder reads that byte unchecked.
std::size_t unicode_space_at(std::string_view text, std::size_t i) {
  auto d = decode_at(text, i);
  return d.valid && is_unicode_space(d.cp) ? d.len : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto n = unicode_space_at(text, begin);
    if (!n) break;
    begin += n;
  }
  // Scans forward, moving `end` only past non-space: for "  a b " begin is 2 and end becomes 3,
  // then 5, giving "a b". All-blank text leaves both equal, hence empty.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto n = unicode_space_at(text, i);
    if (n) {
      i += n;
    } else {
      i += decode_at(text, i).len;
      end = i;
    }
  }
  return text.substr(begin, end - begin);
}

}  // namespace corvalendix::fileio
