#include "commands/file_data_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "commands/file_io.hpp"
#include "core/media_types.hpp"
#include "net/base64.hpp"

namespace corvalendix {

namespace {

// A multiple of 3, so the pieces encode to one continuous text.
constexpr std::size_t kReadPiece = 3 << 18;

}  // namespace

std::string_view data_url_media_type(std::string_view path) {
  static constexpr std::string_view kKnown[] = {"jpg", "jpeg", "png", "gif", "webp", "mp4", "webm", "mov"};
  return core::media_type_by_extension(path, {kKnown, "application/octet-stream"});
}

std::variant<std::string, int> encode_file_base64(int fd, std::string prefix) {
  std::string out = std::move(prefix);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(out.size() + base64::encoded_size(static_cast<std::size_t>(st.st_size)));
  std::vector<unsigned char> buf(kReadPiece);
  std::size_t filled = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(n);
    if (n == 0 || filled == buf.size()) {
      base64::append(out, std::span(buf.data(), filled));
      filled = 0;
      if (n == 0) return out;
    }
  }
}

shell::Outcome read_file_as_base64(const std::string& file_path) {
  int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return shell::Outcome::err("读取文件失败: " + fileio::os_error_text(errno));
  fileio::Fd owned(fd);
  auto encoded = encode_file_base64(fd, "data:" + std::string(data_url_media_type(file_path)) + ";base64,");
  if (auto* err = std::get_if<int>(&encoded))
    return shell::Outcome::err("读取文件失败: " + fileio::os_error_text(*err));
  return shell::Outcome::ok(std::move(std::get<std::string>(encoded)));
}

}  // namespace corvalendix
