#include "lib/file_commands.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <limits.h>
#include <openssl/evp.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace corvalendix {

namespace fs = std::filesystem;
using shell::Outcome;

namespace {

// ---- base64 ----------------------------------------------------------------------------

// A multiple of 4 that keeps each piece in the cache while it is checked and decoded.
constexpr std::size_t kDecodeChunk = 64 * 1024;

struct Decoded {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
};

std::string_view payload_of(std::string_view data) {
  auto comma = data.find(',');
  return comma == std::string_view::npos ? data : data.substr(comma + 1);
}

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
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

// Strict standard base64 ("=" padding required, no blanks or line breaks), decoded piece by
// piece straight into one buffer of the final size. Bits after the last byte are ignored.
std::optional<std::string> decode_base64(std::string_view text, Decoded& out) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return "invalid length " + std::to_string(n) + " (not a multiple of 4)";
  std::size_t pad = 0;
  if (n > 0 && text[n - 1] == '=') pad = text[n - 2] == '=' ? 2 : 1;
  const std::size_t body = n - pad;

  out.bytes = std::make_unique_for_overwrite<unsigned char[]>(n / 4 * 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t off = 0; off < n; off += kDecodeChunk) {
    const std::size_t len = std::min(kDecodeChunk, n - off);
    // EVP_DecodeBlock reads "=" as zero bits wherever it stands, so padding is only allowed
    // in the last pad characters.
    if (off < body && std::memchr(in + off, '=', std::min(len, body - off))) return describe_fault(text, pad);
    int got = EVP_DecodeBlock(out.bytes.get() + off / 4 * 3, in + off, static_cast<int>(len));
    // It also trims blanks at the ends of its input: a short count means it met some.
    if (got < 0 || static_cast<std::size_t>(got) != len / 4 * 3) return describe_fault(text, pad);
  }
  out.size = n / 4 * 3 - pad;
  return std::nullopt;
}

// ---- writing ---------------------------------------------------------------------------

std::string os_message(int error) { return std::system_category().message(error); }

// A file descriptor closed on every path; close() reports the error of a delayed write.
class OutFile {
 public:
  // Creates `path` or cuts it to length 0.
  explicit OutFile(const std::string& path) {
    do fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error_ = errno;
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int open_error() const { return error_; }

  // Writes the pieces in order, nothing between them; the errno value on failure.
  int write(std::span<const std::string_view> pieces) {
    std::vector<iovec> iov;
    iov.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    for (std::size_t i = 0; i < pieces.size();) {
      iov.clear();
      for (; i < pieces.size() && iov.size() < IOV_MAX; ++i)
        if (!pieces[i].empty()) iov.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
      if (int e = writev_all(iov.data(), static_cast<int>(iov.size()))) return e;
    }
    return 0;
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
  int error_ = 0;
};

// Creates or replaces `path` with `bytes`; the errno value on failure.
int write_whole_file(const std::string& path, const Decoded& bytes) {
  OutFile file(path);
  if (int e = file.open_error()) return e;
  std::string_view piece(reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size);
  if (int e = file.write({&piece, 1})) return e;
  return file.close();
}

std::error_code create_parents(const std::string& path) {
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  return ec;
}

std::string utc_millis() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// ---- trimming --------------------------------------------------------------------------

// Unicode white space beyond ASCII, in UTF-8; the ideographic space is common in CJK input.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_spaces(std::string_view s) {
  for (bool cut = true; cut && !s.empty();) {
    cut = ascii_space(s.front());
    if (cut) {
      s.remove_prefix(1);
      continue;
    }
    for (auto w : kWideSpaces)
      if (s.starts_with(w)) {
        s.remove_prefix(w.size());
        cut = true;
        break;
      }
  }
  for (bool cut = true; cut && !s.empty();) {
    cut = ascii_space(s.back());
    if (cut) {
      s.remove_suffix(1);
      continue;
    }
    for (auto w : kWideSpaces)
      if (s.ends_with(w)) {
        s.remove_suffix(w.size());
        cut = true;
        break;
      }
  }
  return s;
}

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

Outcome write_file_chunked(const std::string& path, std::span<const std::string_view> chunks, const PathGuard& guard) {
  if (auto refusal = guard(path)) return Outcome::err(*refusal);
  OutFile file(path);
  if (int e = file.open_error()) return Outcome::err("创建文件失败: " + os_message(e));
  if (int e = file.write(chunks)) return Outcome::err("写入失败: " + os_message(e));
  if (int e = file.close()) return Outcome::err("写入失败: " + os_message(e));
  return Outcome::ok();
}

Outcome get_export_temp_file_path() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return Outcome::err("获取临时目录失败: " + ec.message());
  return Outcome::ok((temp / ("wqx_export_" + utc_millis() + ".json")).string());
}

Outcome get_export_temp_dir() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return Outcome::err("创建临时目录失败: " + ec.message());
  fs::path dir = temp / ("wqx_export_assets_" + utc_millis());
  fs::create_directories(dir, ec);
  if (ec) return Outcome::err("创建临时目录失败: " + ec.message());
  return Outcome::ok(dir.string());
}

Outcome write_base64_to_file(const std::string& path, std::string_view base64_data, const PathGuard& guard) {
  if (auto refusal = guard(path)) return Outcome::err(*refusal);
  Decoded bytes;
  if (auto fault = decode_base64(payload_of(base64_data), bytes)) return Outcome::err("Base64 解码失败: " + *fault);
  if (auto ec = create_parents(path)) return Outcome::err("创建目录失败: " + ec.message());
  if (int e = write_whole_file(path, bytes)) return Outcome::err("写入文件失败: " + os_message(e));
  return Outcome::ok();
}

Outcome write_base64_to_files_batch(std::span<const Base64FileRef> items, const PathGuard& guard) {
  for (const auto& item : items) {
    std::string path(item.path);
    if (auto refusal = guard(path)) return Outcome::err(*refusal);
    Decoded bytes;
    if (auto fault = decode_base64(payload_of(item.base64_data), bytes))
      return Outcome::err("Base64 解码失败 " + path + ": " + *fault);
    // A folder that cannot be created makes the write fail, and that failure is reported.
    (void)create_parents(path);
    if (int e = write_whole_file(path, bytes)) return Outcome::err("写入文件失败 " + path + ": " + os_message(e));
  }
  return Outcome::ok();
}

Outcome open_folder_in_explorer(const std::string& path, const FolderOpener& opener) {
  std::string trimmed(trim_spaces(path));
  if (trimmed.empty()) return Outcome::err("路径不能为空");
  std::error_code ec;
  auto status = fs::status(trimmed, ec);
  if (status.type() == fs::file_type::not_found) return Outcome::err("目录不存在: " + trimmed);
  if (ec) return Outcome::err("无法打开文件夹: " + ec.message());
  fs::path folder = fs::absolute(trimmed, ec);
  if (ec) return Outcome::err("无法打开文件夹: " + ec.message());
  // A file is shown in its folder, never started.
  if (!fs::is_directory(status)) folder = folder.parent_path();
  if (auto cause = opener(folder.string())) return Outcome::err("无法打开文件夹: " + *cause);
  return Outcome::ok();
}

FolderOpener default_folder_opener() {
  return [](const std::string& folder) -> std::optional<std::string> {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) return take_message(error);
    gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) return take_message(error);
    return std::nullopt;
  };
}

}  // namespace corvalendix
