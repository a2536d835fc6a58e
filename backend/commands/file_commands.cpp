#include "commands/file_commands.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/file_io.hpp"
#include "shell/fs_scope.hpp"

namespace corvalendix {

namespace fs = std::filesystem;
using shell::Outcome;

namespace {

// ---- base64 ----------------------------------------------------------------------------

// A multiple of 4 that keeps each piece in the cache while it is checked and decoded.
constexpr std::size_t kDecodeChunk = 64 * 1024;

// Decoded bytes; a batch reuses one buffer, which spares the page faults of a fresh one per file.
struct Decoded {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

std::string_view payload_of(std::string_view data) {
  auto comma = data.find(',');
  return comma == std::string_view::npos ? data : data.substr(comma + 1);
}

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

unsigned sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Names the first character that makes `text` invalid; only called once decoding has failed.
std::string describe_fault(std::string_view text, std::size_t pad) {
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') return "invalid padding at offset " + std::to_string(i);
    if (!in_alphabet(c)) {
      char shown[8];
      if (c >= 0x21 && c < 0x7f)
        std::snprintf(shown, sizeof shown, "'%c'", c);
      else
        std::snprintf(shown, sizeof shown, "0x%02X", c);
      return std::string("invalid character ") + shown + " at offset " + std::to_string(i);
    }
  }
  return "invalid base64 text";
}

// Strict standard base64 ("=" padding required, no blanks or line breaks, unused bits before
// the padding zero), decoded piece by piece straight into one buffer of the final size.
Result<void> decode_base64(std::string_view text, Decoded& out) {
  const std::size_t n = text.size();
  if (n % 4 != 0)
    return fail(ErrorKind::InvalidInput, "invalid length " + std::to_string(n) + " (not a multiple of 4)");
  std::size_t pad = 0;
  if (n > 0 && text[n - 1] == '=') pad = text[n - 2] == '=' ? 2 : 1;
  const std::size_t body = n - pad;

  out.size = 0;
  if (out.capacity < n / 4 * 3) {
    out.bytes.reset();  // the old buffer goes before the new one arrives
    out.bytes = std::make_unique_for_overwrite<unsigned char[]>(n / 4 * 3);
    out.capacity = n / 4 * 3;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t off = 0; off < n; off += kDecodeChunk) {
    const std::size_t len = std::min(kDecodeChunk, n - off);
    // EVP_DecodeBlock reads "=" as zero bits wherever it stands, so padding is only allowed
    // in the last pad characters.
    if (off < body && std::memchr(in + off, '=', std::min(len, body - off)))
      return fail(ErrorKind::InvalidInput, describe_fault(text, pad));
    int got = EVP_DecodeBlock(out.bytes.get() + off / 4 * 3, in + off, static_cast<int>(len));
    // It also trims blanks at the ends of its input: a short count means it met some.
    if (got < 0 || static_cast<std::size_t>(got) != len / 4 * 3)
      return fail(ErrorKind::InvalidInput, describe_fault(text, pad));
  }
  // Only a canonical encoder's text is taken, so one byte string has one spelling.
  if (pad > 0 && (sextet(in[n - pad - 1]) & (pad == 1 ? 0x3 : 0xF)) != 0)
    return fail(ErrorKind::InvalidInput, "invalid trailing bits at offset " + std::to_string(n - pad - 1));
  out.size = n / 4 * 3 - pad;
  return {};
}

// ---- writing ---------------------------------------------------------------------------

std::string os_message(int error) { return std::system_category().message(error); }

// At most this many bytes per write call. Larger calls make the kernel fill the page cache
// with large folios, which on virtual machines that hand free memory back to the host was
// measured 5-10 times slower (200 MB: 0.5-0.7 s in 1 MB calls, 60 ms in 256 KiB calls).
constexpr std::size_t kWriteBatch = 256 * 1024;
constexpr int kMaxIov = 256;  // many small chunks still go out together

// A file descriptor closed on every path; close() reports the error of a delayed write.
class OutFile {
 public:
  explicit OutFile(shell::UniqueFd fd) : fd_(fd.release()) {}
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes the pieces in order, nothing between them; the errno value on failure.
  int write(std::span<const std::string_view> pieces) {
    iovec iov[kMaxIov];
    int count = 0;
    std::size_t batch = 0;
    for (auto piece : pieces) {
      while (!piece.empty()) {
        std::size_t take = std::min(piece.size(), kWriteBatch - batch);
        iov[count++] = {const_cast<char*>(piece.data()), take};
        piece.remove_prefix(take);
        batch += take;
        if (batch == kWriteBatch || count == kMaxIov) {
          if (int e = writev_all(iov, count)) return e;
          count = 0;
          batch = 0;
        }
      }
    }
    return count > 0 ? writev_all(iov, count) : 0;
  }

  int close() {
    int fd = std::exchange(fd_, -1);
    // On Linux the descriptor is released even when close() is interrupted.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }

 private:
  int writev_all(iovec* iov, int count) {
    while (count > 0) {
      ssize_t n = ::writev(fd_, iov, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // no progress on a non-empty write: never loop forever
      auto left = static_cast<std::size_t>(n);
      while (count > 0 && left >= iov->iov_len) {
        left -= iov->iov_len;
        ++iov;
        --count;
      }
      if (count > 0) {
        iov->iov_base = static_cast<char*>(iov->iov_base) + left;
        iov->iov_len -= left;
      }
    }
    return 0;
  }

  int fd_ = -1;
};

// The folder that holds a guarded file, opened beneath the scope's folder, and the file's
// name there: what the check saw is what gets written, even if a folder is swapped for a
// link in between.
struct Place {
  shell::UniqueFd dir;
  std::string name;
};

int open_place(const shell::BeneathPath& at, bool make_parents, Place& out) {
  if (int err = shell::open_parent_of(at, make_parents, out.dir)) return err;
  out.name = at.parts.back();
  return 0;
}

// Creates or empties the file of `place`, a regular file only; 0 or the errno.
int open_target(const Place& place, shell::UniqueFd& fd) {
  return shell::open_for_write_at(place.dir.get(), place.name, O_WRONLY | O_CREAT, true, fd);
}

// Creates or replaces the file of `place` with `bytes`; the errno value on failure.
int write_whole_file(const Place& place, const Decoded& bytes) {
  shell::UniqueFd fd;
  if (int e = open_target(place, fd)) return e;
  OutFile file(std::move(fd));
  std::string_view piece(reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size);
  if (int e = file.write({&piece, 1})) return e;
  return file.close();
}

std::string cause(int e) { return e == shell::kNotRegular ? shell::file_error_text(e) : os_message(e); }

std::string utc_millis() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string random_hex() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

// A new folder (0700) or empty file (0600) in the export temp base, named prefix + UTC ms +
// "_" + 16 random hex digits + suffix. An existing name is never reused: another is drawn.
Result<std::string> make_export_entry(const std::string& prefix, const char* suffix, bool folder) {
  fs::path base = shell::export_temp_base();
  if (base.empty()) return fileio::os_failure(ENOTDIR);
  shell::UniqueFd dir;
  if (int err = shell::open_root(base.string(), dir)) return fileio::os_failure(err);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = prefix + utc_millis() + "_" + random_hex() + suffix;
    int err = 0;
    if (folder) {
      if (::mkdirat(dir.get(), name.c_str(), 0700) != 0) err = errno;
    } else {
      int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0)
        err = errno;
      else
        ::close(fd);
    }
    if (err == EEXIST) continue;
    if (err) return fileio::os_failure(err);
    return (base / name).string();
  }
  return fileio::os_failure(EEXIST);
}

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

PathGuard scope_guard(const shell::FsScope& scope) {
  return [&scope](const std::string& path) -> Result<shell::BeneathPath> {
    auto located = scope.locate(path);
    if (auto* refusal = std::get_if<std::string>(&located)) return fail(ErrorKind::Forbidden, std::move(*refusal));
    return std::move(std::get<shell::BeneathPath>(located));
  };
}

Outcome write_file_chunked(const std::string& path, std::span<const std::string_view> chunks, const PathGuard& guard) {
  auto located = guard(path);
  if (!located) return Outcome::err(std::move(located.error().message));
  Place place;
  shell::UniqueFd fd;
  int e = open_place(*located, false, place);
  if (!e) e = open_target(place, fd);
  if (e) return Outcome::err("创建文件失败: " + cause(e));
  OutFile file(std::move(fd));
  if (int err = file.write(chunks)) return Outcome::err("写入失败: " + os_message(err));
  if (int err = file.close()) return Outcome::err("写入失败: " + os_message(err));
  return Outcome::ok();
}

Outcome get_export_temp_file_path() {
  // Made at once, exclusively and private, so nobody can plant or relink it before we write.
  auto made = make_export_entry("wqx_export_", ".json", false);
  if (auto* error = fileio::error_code(made)) return Outcome::err("获取临时目录失败: " + os_message(*error));
  return Outcome::ok(std::move(*made));
}

Outcome get_export_temp_dir() {
  auto made = make_export_entry("wqx_export_assets_", "", true);
  if (auto* error = fileio::error_code(made)) return Outcome::err("创建临时目录失败: " + os_message(*error));
  return Outcome::ok(std::move(*made));
}

Outcome write_base64_to_file(const std::string& path, std::string_view base64_data, const PathGuard& guard) {
  auto located = guard(path);
  if (!located) return Outcome::err(std::move(located.error().message));
  Decoded bytes;
  if (auto decoded = decode_base64(payload_of(base64_data), bytes); !decoded)
    return Outcome::err("Base64 解码失败: " + decoded.error().message);
  Place place;
  if (int e = open_place(*located, true, place)) return Outcome::err("创建目录失败: " + cause(e));
  if (int e = write_whole_file(place, bytes)) return Outcome::err("写入文件失败: " + cause(e));
  return Outcome::ok();
}

Outcome write_base64_to_files_batch(std::span<const Base64FileRef> items, const PathGuard& guard) {
  Decoded bytes;
  for (const auto& item : items) {
    std::string path(item.path);
    auto located = guard(path);
    if (!located) return Outcome::err(std::move(located.error().message));
    if (auto decoded = decode_base64(payload_of(item.base64_data), bytes); !decoded)
      return Outcome::err("Base64 解码失败 " + path + ": " + decoded.error().message);
    // A folder that cannot be created makes the write fail, and that failure is reported.
    Place place;
    int e = open_place(*located, true, place);
    if (!e) e = write_whole_file(place, bytes);
    if (e) return Outcome::err("写入文件失败 " + path + ": " + cause(e));
  }
  return Outcome::ok();
}

Outcome open_folder_in_explorer(const std::string& path, const FolderOpener& opener) {
  std::string trimmed(fileio::trim_unicode_space(path));
  if (trimmed.empty()) return Outcome::err("路径不能为空");
  std::error_code ec;
  auto status = fs::status(trimmed, ec);
  if (status.type() == fs::file_type::not_found) return Outcome::err("目录不存在: " + trimmed);
  if (ec) return Outcome::err("无法打开文件夹: " + ec.message());
  fs::path folder = fs::absolute(trimmed, ec);
  if (ec) return Outcome::err("无法打开文件夹: " + ec.message());
  // A file is shown in its folder, never started.
  if (!fs::is_directory(status)) folder = folder.parent_path();
  if (auto opened = opener(folder.string()); !opened) return Outcome::err("无法打开文件夹: " + opened.error().message);
  return Outcome::ok();
}

FolderOpener default_folder_opener() {
  return [](const std::string& folder) -> Result<void> {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) return fail(ErrorKind::InvalidInput, take_message(error));
    gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) return fail(ErrorKind::Io, take_message(error));
    return {};
  };
}

}  // namespace corvalendix
