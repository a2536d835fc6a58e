#include "commands/file_data_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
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

namespace {

// Encodes `bytes` at `out` (exactly encoded_size bytes, no terminator written past them).
void encode_at(char* out, const unsigned char* bytes, std::size_t n) {
  // EVP_EncodeBlock ends with a NUL: all but the last group go straight to `out`, the last
  // through a small buffer, so a neighbouring block written by another thread stays whole.
  std::size_t head = n >= 3 ? (n - 1) / 3 * 3 : 0;
  if (head) EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), bytes, static_cast<int>(head));
  unsigned char tail[8];
  int wrote = EVP_EncodeBlock(tail, bytes + head, static_cast<int>(n - head));
  std::memcpy(out + head / 3 * 4, tail, static_cast<std::size_t>(wrote));
}

// Reads [from, to) of `fd` with pread and encodes it into `out` block by block; 0 or the
// errno (EIO when the file ends early: it shrank while read).
int encode_range(int fd, std::uint64_t from, std::uint64_t to, char* out) {
  std::vector<unsigned char> buf(std::min<std::uint64_t>(kReadPiece, to - from));
  for (std::uint64_t at = from; at < to;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - at)), got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, buf.data() + got, want - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      got += static_cast<std::size_t>(n);
    }
    encode_at(out + (at - from) / 3 * 4, buf.data(), want);
    at += want;
  }
  return 0;
}

// Below this a second thread costs more than it brings.
constexpr std::uint64_t kParallelFrom = 8 << 20;

}  // namespace

Result<std::string> encode_file_base64(int fd, std::string prefix) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fileio::os_failure(errno);
  if (!S_ISREG(st.st_mode)) return fileio::os_failure(S_ISDIR(st.st_mode) ? EISDIR : shell::kNotRegular);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > shell::kMaxFileBytes) return fileio::os_failure(EFBIG);
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return fileio::os_failure(errno);
  const std::uint64_t from = std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size);
  const std::uint64_t length = size - from;

  // The answer is sized once and each block is encoded straight into its place in it.
  std::string out = std::move(prefix);
  const std::size_t head = out.size();
  out.resize(head + base64::encoded_size(static_cast<std::size_t>(length)));
  unsigned threads = 1;
  if (length >= kParallelFrom)
    threads = static_cast<unsigned>(std::clamp<std::uint64_t>(length / (kParallelFrom / 2), 1,
                                                              std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
  // Blocks are whole groups of three bytes, so their texts join without padding between.
  const std::uint64_t block = (length / threads + 2) / 3 * 3;
  std::vector<int> errors(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    std::uint64_t lo = std::min(length, block * t), hi = std::min(length, block * (t + 1));
    if (lo < hi)
      workers.emplace_back(
          [&, t, lo, hi] { errors[t] = encode_range(fd, from + lo, from + hi, out.data() + head + lo / 3 * 4); });
  }
  errors[0] = encode_range(fd, from, from + std::min(length, block), out.data() + head);
  for (auto& w : workers) w.join();
  for (int err : errors)
    if (err) return fileio::os_failure(err);
  // A file that grew while read still ends at the size it had.
  ::lseek(fd, static_cast<off_t>(size), SEEK_SET);
  return out;
}

shell::Outcome read_file_as_base64(const std::string& file_path) {
  // Any file the path leads to, as long as it is a regular file within the bound: a device
  // or FIFO would never end or never start.
  fileio::Fd fd;
  if (int err = shell::open_regular_path(file_path, fd))
    return shell::Outcome::err("读取文件失败: " + fileio::os_error_text(err));
  auto encoded = encode_file_base64(fd.get(), "data:" + std::string(data_url_media_type(file_path)) + ";base64,");
  if (auto* err = fileio::error_code(encoded))
    return shell::Outcome::err("读取文件失败: " + fileio::os_error_text(*err));
  return shell::Outcome::ok(std::move(*encoded));
}

}  // namespace corvalendix
