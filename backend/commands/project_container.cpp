/*
 * Builds and checks the pieces of a project folder: the metadata with its counts and timestamp,
 * the JSON text, and a checksum list. checksums_text hashes the data file, the metadata file and
 * the assets into lines of entry and digest; parse_checksum_line splits such a line again, and
 * open_listed_entry opens the file it names, confined to that folder. JSON text is tested for
 * nesting depth before it is parsed. Most failures travel as Result values, and no state is kept
 * between calls.
 */
#include "commands/project_container.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace corvalendix::container {

namespace {

using fileio::Fd;
using fileio::Opened;

constexpr std::size_t kHashBlock = 64 * 1024;
// The reader's nesting limit: 127 levels parse, the 128th does not.
constexpr int kMaxDepth = 128;

// A missing key, a value that is no array, or a root that is no object counts as 0, so odd project
// data still yields metadata.
std::uint64_t array_count(const json& data, const char* key) {
  if (!data.is_object()) return 0;
  auto it = data.find(key);
  return it != data.end() && it->is_array() ? it->size() : 0;
}

// Where the nesting first passes the limit, as "line L column C"; nothing when it does not.
std::optional<std::string> too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      // A backslash consumes the next byte as well; otherwise an escaped quote would end the
      // string and the brackets after it would be counted.
      if (c == '\\')
        ++i, ++column;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxDepth)
        return "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth never goes below zero. A stray closing bracket is left for the parser to report.
      --depth;
    }
  }
  return std::nullopt;
}

// nlohmann's messages begin with "[json.exception.parse_error.101] ": keep the readable part.
std::string parser_message(const std::exception& e) {
  std::string_view m = e.what();
  if (m.starts_with("[json.exception.")) {
    auto close = m.find("] ");
    if (close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return std::string(m);
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool is_regular_entry(int dir, const dirent& e) {
  if (e.d_type == DT_REG) return true;
  // Some filesystems do not fill in the entry type, so the file is asked directly. Links are not
  // followed, so a link to a regular file is left out either way.
  if (e.d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(dir, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ProjectMeta meta_for(const json& data, std::uint64_t asset_count, std::chrono::system_clock::time_point now) {
  ProjectMeta meta;
  meta.node_count = array_count(data, "nodes");
  meta.connection_count = array_count(data, "connections");
  meta.group_count = array_count(data, "groups");
  meta.asset_count = asset_count;
  meta.created_at = created_at_text(now);
  return meta;
}

std::string created_at_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t nanos = ns_total % 1'000'000'000;
  // Division truncates towards zero, so times before 1970 leave a negative remainder. One
  // nanosecond before the epoch has secs 0 and nanos -1, which becomes -1 and 999999999, that is
  // 23:59:59.999999999 on the day before.
  if (nanos < 0) nanos += 1'000'000'000, secs -= 1;
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  // The fraction takes the shortest of 3, 6 or 9 digits that loses nothing, and is absent on a
  // whole second: 120000000 ns gives ".120" and 1500 ns gives ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0)
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    out += buf;
  }
  return out + "+00:00";
}

// The ordered type writes the members in the order they are set here; plain json would sort them
// by key.
nlohmann::ordered_json meta_json(const ProjectMeta& meta) {
  nlohmann::ordered_json j;
  j["version"] = meta.version;
  j["node_count"] = meta.node_count;
  j["connection_count"] = meta.connection_count;
  j["group_count"] = meta.group_count;
  j["asset_count"] = meta.asset_count;
  j["created_at"] = meta.created_at;
  return j;
}

Result<std::string> write_project_meta(const ProjectMeta& meta) {
  try {
    // dump throws on text that is not valid UTF-8; here that becomes an error result.
    return meta_json(meta).dump(2);
  } catch (const std::exception& e) {
    return fail(ErrorKind::Internal, e.what());
  }
}

std::string project_data_text(const json& data) {
  // nlohmann's objects keep their members in byte order of the keys.
  return data.dump(2, ' ', false, json::error_handler_t::strict);
}

Result<json> parse_json(std::string_view text) {
  // Tested first, so a text that is both too deep and malformed reports the depth.
  if (auto where = too_deep(text)) return fail(ErrorKind::InvalidInput, *where);
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail(ErrorKind::InvalidInput, parser_message(e));
  }
}

std::string digest_hex(std::span<const unsigned char, 32> digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    // The high half of the byte comes first: 0xAF becomes "af".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string sha256_open_error(int err) { return "无法打开文件进行校验: " + fileio::os_error_text(err); }

// Hashes from the descriptor's current position to its end and leaves it open, so callers pass a
// freshly opened one and close it themselves.
Result<std::string> sha256_fd_hex(int fd) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return fail(ErrorKind::Internal, "读取文件校验失败: SHA-256 is not available");
  std::vector<unsigned char> buf(kHashBlock);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal may interrupt a read before any data arrives; that is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return fail(ErrorKind::Io, "读取文件校验失败: " + fileio::os_error_text(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
  }
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
  return digest_hex(digest);
}

Result<std::string> sha256_file_hex(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ErrorKind::Io, sha256_open_error(errno));
  Fd owned(fd);
  return sha256_fd_hex(fd);
}

std::vector<std::string> list_asset_files(int assets_dir) {
  std::vector<std::string> names;
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and the
  // caller's stays open. The duplicate shares its read position, hence the rewind, without which a
  // second listing could come back empty.
  int fd = ::dup(assets_dir);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  ::rewinddir(d);
  // Names come in the order the directory yields them, which is not sorted, so the checksum lines
  // have no fixed order either.
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_regular_entry(assets_dir, *e)) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

Result<std::string> checksums_text(int dir) {
  std::string text;
  // Both fixed files are required: if either cannot be opened or read, there is no text at all. A
  // missing assets folder merely adds no lines.
  for (const char* name : {kDataFile, kMetaFile}) {
    auto opened = fileio::open_regular_in(dir, name);
    if (auto* err = fileio::error_code(opened)) return fail(ErrorKind::Io, sha256_open_error(*err));
    auto sum = sha256_fd_hex(opened->get());
    if (!sum) return sum;
    text += std::string(name) + " " + *sum + "\n";
  }
  auto assets = fileio::open_subdir(dir, kAssetsDir);
  if (auto* fd = assets ? &*assets : nullptr) {
    for (const auto& name : list_asset_files(fd->get())) {
      // A file that went away or cannot be read since the listing is left out.
      auto file = fileio::open_regular_in(fd->get(), name);
      if (!file.has_value()) continue;
      auto sum = sha256_fd_hex(file->get());
      if (!sum) continue;
      text += "assets/" + fileio::utf8_lossy(name) + " " + *sum + "\n";
    }
  }
  return text;
}

std::optional<ChecksumLine> parse_checksum_line(std::string_view line) {
  line = fileio::trim_unicode_space(line);
  // The last blank run splits the entry from the digest.
  std::optional<std::pair<std::size_t, std::size_t>> split;  // [begin, end) of the run
  // Later runs overwrite earlier ones, so blanks inside a file name survive: "assets/my photo.png
  // ab12" splits into "assets/my photo.png" and "ab12". The trim beforehand keeps a trailing blank
  // from becoming the split; a line with a single word gives nothing.
  for (std::size_t i = 0; i < line.size();) {
    if (auto n = fileio::unicode_space_at(line, i)) {
      std::size_t begin = i;
      while (i < line.size() && (n = fileio::unicode_space_at(line, i))) i += n;
      split = {begin, i};
    } else {
      ++i;
    }
  }
  if (!split) return std::nullopt;
  return ChecksumLine{std::string(line.substr(0, split->first)), std::string(line.substr(split->second))};
}

fileio::Opened open_listed_entry(int dir, std::string_view entry) {
  if (entry == kDataFile || entry == kMetaFile) return fileio::open_regular_in(dir, std::string(entry));
  constexpr std::string_view prefix = "assets/";
  if (!entry.starts_with(prefix)) return fileio::os_failure(ENOENT);
  std::string_view name = entry.substr(prefix.size());
  // Exactly one plain name below assets/ is accepted, so an entry cannot climb out or reach a
  // subfolder. A zero byte is refused because it would cut the name short when it reaches the
  // system call.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fileio::os_failure(ENOENT);
  auto assets = fileio::open_subdir(dir, kAssetsDir);
  if (auto* err = fileio::error_code(assets))
    return fileio::os_failure(*err == ELOOP || *err == ENOTDIR ? ENOENT : *err);
  return fileio::open_regular_in(assets->get(), std::string(name));
}

std::string asset_id_of(std::string_view file_name) {
  auto text = fileio::utf8_lossy(file_name);
  // Cuts at the first dot, not the last: "a1.tar.gz" gives "a1". A name without a dot is returned
  // whole.
  return text.substr(0, text.find('.'));
}

void emit_project_progress(const EventSink& sink, std::string_view phase, std::string_view message,
                           const std::vector<std::string>* failures, float percent) {
  if (!sink) return;
  try {
    // A null pointer becomes JSON null, while an empty list stays an empty array, so receivers can
    // tell the two apart.
    json payload = {{"phase", phase},
                    {"percent", percent},
                    {"message", message},
                    {"failures", failures ? json(*failures) : json(nullptr)}};
    sink(kProgressEvent, payload);
  } catch (const std::exception&) {
    // A progress event that cannot be built or delivered never fails the command.
  }
}

}  // namespace corvalendix::container
