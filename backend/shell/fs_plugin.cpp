/*
 * Turns file-system commands from the page into jobs and runs them off the main thread.
 * FsCommands::prepare reads all arguments first and yields a job that owns its data. When the job
 * runs, it asks the scope where its path lies, then mostly works through descriptors opened
 * relative to that folder. Open files and line readers go into one process-wide ResourceTable, and
 * the page names them by number in later calls until the resources plug-in closes them. Failures
 * come back as Outcome texts, not exceptions, so both plug-ins can answer the page directly.
 */
#include "shell/fs_plugin.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "shell/path_plugin.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/work_limit.hpp"

namespace shell {

namespace fs = std::filesystem;

// --- Resource table ------------------------------------------------------------------------

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Ids count up from next_, which starts at 1, and closing does not give one back: with ids 1 and
  // 2 handed out and 1 closed, the next is 3. The lock covers both the counter and the map, so two
  // threads cannot draw the same id.
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

// The caller gets its own shared pointer, so a resource stays alive through a running job even if
// close() removes it from the table meanwhile.
std::shared_ptr<ResourceTable::Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

std::optional<std::string> ResourceTable::close(std::uint32_t rid) {
  // Moved out of the map under the lock but closed after it is released. A resource's close() can
  // wait for a long write, and other ids must stay usable during that time. Since the entry is
  // erased first, a second close of the same id reports that it is not open.
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end()) return "resource id " + std::to_string(rid) + " is not open";
    resource = std::move(it->second);
    items_.erase(it);
  }
  return resource->close();
}

std::shared_ptr<ResourceTable> shared_resource_table() {
  // Initialised once even when several threads get here first, as the language guarantees for
  // local statics. Both plug-ins must use this same table, or ids handed out by one would be
  // unknown to the other.
  static const auto table = std::make_shared<ResourceTable>();
  return table;
}

namespace {

// kNotRegular travels in the same int as errno values but is not one, so the system's message
// table has no text for it.
std::string sys_error(int err) {
  return err == kNotRegular ? file_error_text(err) : std::error_code(err, std::system_category()).message();
}

std::string failed(const std::string& what, const std::string& path, int err) {
  return "failed to " + what + " at path: " + path + " with error: " + sys_error(err);
}

std::string rid_text(std::uint32_t rid) { return "resource id " + std::to_string(rid); }

// --- Text ----------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at the start of `s`, or the negated length of its
// longest ill-formed start, which becomes one U+FFFD as the page's own decoder does it.
std::ptrdiff_t utf8_step(const unsigned char* s, std::size_t n) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence, so it is one
    // ill-formed byte by itself.
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The input ends inside the sequence: F0 9F at the very end gives -2, one replacement for both
    // bytes.
    if (k >= n) return -static_cast<std::ptrdiff_t>(k);
    unsigned char b = s[k];
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -static_cast<std::ptrdiff_t>(k);
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

// The text as UTF-8, ill-formed bytes replaced and a leading byte-order mark dropped. Valid
// text is passed through without a copy.
std::string as_text(std::string bytes, bool strip_bom) {
  // Must come before the data pointer and size are taken, since erase shifts the bytes.
  if (strip_bom && bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  // Steps over the valid start only; step ends zero or negative at the first ill-formed byte.
  // Reaching the end means nothing needs replacing, and the string is returned as it came.
  for (std::ptrdiff_t step; i < n && (step = utf8_step(s + i, n - i)) > 0;) i += static_cast<std::size_t>(step);
  if (i == n) return bytes;
  std::string out(bytes, 0, i);
  // Rebuilds the text from the first bad byte on. For 61 FF 62 the valid start is "a", then FF
  // becomes the three bytes of U+FFFD, then "b" is appended, five bytes in all. A negative step
  // still moves forward by its length, so the loop ends.
  while (i < n) {
    auto step = utf8_step(s + i, n - i);
    if (step > 0)
      out.append(bytes, i, static_cast<std::size_t>(step));
    else
      out += "\xEF\xBF\xBD";
    i += static_cast<std::size_t>(step > 0 ? step : -step);
  }
  return out;
}

// --- Bytes from the page -------------------------------------------------------------------

std::string decode_base64(const std::string& text, const ArgReader& a) {
  // The context carries unfinished groups of four characters from one update to the next, so a
  // chunk border may fall anywhere in the text.
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
  if (!ctx) throw std::bad_alloc();
  EVP_DecodeInit(ctx.get());
  // Four characters decode to at most three bytes; the extra 80 leaves slack for the decoder.
  // Eight characters give 8 / 4 * 3 + 80 = 86 bytes, cut back to the real length at the end.
  std::string out(text.size() / 4 * 3 + 80, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t done = 0;
  constexpr std::size_t kChunk = 1u << 24;  // the decoder counts in int
  for (std::size_t pos = 0; pos < text.size(); pos += kChunk) {
    int length = 0;
    int chunk = static_cast<int>(std::min(kChunk, text.size() - pos));
    // Only a negative result is an error. Zero means that the decoder has seen the end of the
    // data, which is normal for padded text.
    if (EVP_DecodeUpdate(ctx.get(), dst + done, &length, src + pos, chunk) < 0) a.fail("data", "invalid base64 text");
    done += static_cast<std::size_t>(length);
  }
  int length = 0;
  // Reports input that stops in the middle of a group, which the updates alone would only hold
  // back.
  if (EVP_DecodeFinal(ctx.get(), dst + done, &length) < 0) a.fail("data", "invalid base64 text");
  out.resize(done + static_cast<std::size_t>(length));
  return out;
}

// `data`: an array of byte values, or base64 text when `encoding` is "base64".
std::string bytes_arg(const ArgReader& a) {
  const json& data = a.required("data");
  auto encoding = a.opt_text("encoding");
  if (encoding && *encoding != "base64") a.fail("encoding", "expected \"base64\"");
  if (data.is_string()) {
    if (!encoding) a.fail("data", "text data needs `encoding: \"base64\"`");
    return decode_base64(data.get_ref<const std::string&>(), a);
  }
  if (!data.is_array()) a.fail("data", "expected an array of byte values or base64 text");
  std::string out;
  out.resize(data.size());
  std::size_t i = 0;
  for (const auto& v : data) {
    // Floating-point values fail the integer test, so 1.0 is refused just like 256 or -1. The
    // message carries the index to make one bad value in a large array easy to find.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
        v.get<std::uint64_t>() > 255)
      a.fail("data", "expected byte values 0-255, found " + v.dump() + " at index " + std::to_string(i));
    out[i++] = static_cast<char>(v.get<std::uint64_t>());
  }
  return out;
}

// --- File descriptors ----------------------------------------------------------------------

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so a failed close (a delayed write error) is reported; errno or 0.
  int close() {
    int rc = ::close(fd_);
    // Cleared even when close failed, so that the destructor does not close the number a second
    // time, when it may already belong to another open file.
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A single write may take fewer bytes than asked: of 10 bytes it may take 4, and the loop goes on
// with the remaining 6. A signal before any byte was written just repeats the call. On an error,
// what was written before it stays in the file.
int write_all(int fd, const char* p, std::size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Reads the whole file, handing each chunk to `sink`; errno or 0.
template <class Sink>
int read_chunks(int fd, Sink&& sink) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    sink(buffer.data(), static_cast<std::size_t>(n));
  }
}

// Used only to reserve memory. Zero on failure costs a few reallocations and nothing more, and a
// file that grows after this is still read in full, because reading goes on until the end of the
// file.
std::size_t file_size_hint(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
}

// A page's path opened beneath the scope's folder: a regular file within the bound for
// reading; errno, kNotRegular, EISDIR or EFBIG otherwise.
int open_for_read(const BeneathPath& at, UniqueFd& out) {
  // The parent folder's descriptor has to stay open until the file is opened relative to it; it
  // closes when this function returns.
  UniqueFd dir;
  if (int err = open_parent_of(at, false, dir)) return err;
  return open_regular_at(dir.get(), at.parts.back(), out);
}

// Opens beneath the scope's folder with `flags`: a regular file only, cut to length 0 only
// after that check when `flags` holds O_TRUNC.
int open_by_flags(const BeneathPath& at, int flags, UniqueFd& out) {
  UniqueFd dir;
  if (int err = open_parent_of(at, false, dir)) return err;
  return open_for_write_at(dir.get(), at.parts.back(), flags, (flags & O_TRUNC) != 0, out);
}

// A folder opens but cannot be read: it keeps reporting as a failed read.
std::string read_open_failure(const std::string& path, int err) {
  return failed(err == EISDIR ? "read file" : "open file", path, err);
}

Outcome read_file(const std::string& path, const BeneathPath& at) {
  UniqueFd fd;
  if (int err = open_for_read(at, fd)) return Outcome::err(read_open_failure(path, err));
  // A binary value: the bridge hands it to the page as raw bytes.
  json out = json::binary({});
  // A reference into `out`, so `out` may be moved only after the reading is done.
  auto& bytes = out.get_binary();
  bytes.reserve(file_size_hint(fd.get()));
  int err = read_chunks(fd.get(), [&](const char* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); });
  if (err) return Outcome::err(failed("read file", path, err));
  return Outcome::ok(std::move(out));
}

Outcome read_text_file(const std::string& path, const BeneathPath& at) {
  UniqueFd fd;
  if (int err = open_for_read(at, fd)) return Outcome::err(read_open_failure(path, err));
  std::string bytes;
  bytes.reserve(file_size_hint(fd.get()));
  int err = read_chunks(fd.get(), [&](const char* p, std::size_t n) { bytes.append(p, n); });
  if (err) return Outcome::err(failed("read file", path, err));
  // The conversion needs the whole text at once: done per chunk, a character split across two
  // chunks would turn into replacement characters.
  return Outcome::ok(as_text(std::move(bytes), true));
}

Outcome write_whole(const std::string& path, const BeneathPath& at, int flags, const std::string& bytes) {
  UniqueFd opened;
  if (int err = open_by_flags(at, flags, opened)) return Outcome::err(failed("open file", path, err));
  // Ownership moves from UniqueFd to Fd for the sake of Fd::close(). If the write fails, the
  // destructor closes the file and the write error is the one reported.
  Fd fd(opened.release());
  if (int err = write_all(fd.get(), bytes.data(), bytes.size())) return Outcome::err(failed("write file", path, err));
  if (int err = fd.close()) return Outcome::err(failed("write file", path, err));
  return Outcome::ok();
}

// Copies `from` (a regular file within the bound) over `to`; 0 or the errno.
int copy_beneath(const BeneathPath& from, const BeneathPath& to) {
  UniqueFd source, target;
  // The source is opened first, so a missing or unsuitable source returns before the target is
  // created or cut to length 0.
  if (int err = open_for_read(from, source)) return err;
  if (int err = open_by_flags(to, O_WRONLY | O_CREAT | O_TRUNC, target)) return err;
  for (;;) {
    // With null offsets the kernel advances both files' own positions, so each round, and the
    // fallback below, carries on where the last one stopped. One call is limited to 1 GiB, hence
    // the loop; zero means the source has ended.
    ssize_t n = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // These four say that the kernel or the file systems involved cannot copy this way, for
    // instance between two of them, so plain reads and writes take over. Other errors are real
    // failures.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (int err = read_chunks(source.get(), [&](const char* p, std::size_t len) {
          // read_chunks has no way to return a sink's error, so a failed write leaves as an
          // exception. The copy job catches it and takes the errno back out.
          if (int e = write_all(target.get(), p, len)) throw std::system_error(e, std::system_category());
        }))
      return err;
    break;
  }
  // Closed by hand to report a delayed write error; release() keeps the destructor from closing
  // the descriptor again.
  return ::close(target.release()) == 0 ? 0 : errno;
}

// --- Resources -----------------------------------------------------------------------------

class OpenFile final : public ResourceTable::Resource {
 public:
  OpenFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~OpenFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::optional<std::string> close() override {
    std::lock_guard lock(mutex_);
    // A repeated close counts as success.
    if (fd_ < 0) return std::nullopt;
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return failed("close file", path_, errno);
    return std::nullopt;
  }
  Outcome write(std::uint32_t rid, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return Outcome::err(rid_text(rid) + " is closed");
    if (int err = write_all(fd_, bytes.data(), bytes.size())) return Outcome::err(failed("write file", path_, err));
    // The count is always the full size, as write_all either writes everything or fails.
    return Outcome::ok(bytes.size());
  }
  Outcome truncate(std::uint32_t rid, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return Outcome::err(rid_text(rid) + " is closed");
    // Changes the length only. The write position stays where it was, so a file not opened for
    // appending continues from the old offset.
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return Outcome::err(failed("truncate file", path_, errno));
    return Outcome::ok();
  }

 private:
  std::mutex mutex_;
  int fd_;
  std::string path_;
};

// Hands out a file line by line across separate calls. The stream keeps the position between them,
// and the mutex makes calls on the same id take turns, so each gets a whole line.
class LineReader final : public ResourceTable::Resource {
 public:
  LineReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~LineReader() override {
    if (file_) std::fclose(file_);
    // getline allocates this buffer with malloc and grows it as needed. It is kept from line to
    // line and freed only here, so closing the stream leaves it alone.
    std::free(line_);
  }
  std::optional<std::string> close() override {
    std::lock_guard lock(mutex_);
    if (!file_) return std::nullopt;
    int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc != 0) return failed("close file", path_, errno);
    return std::nullopt;
  }
  // [line, false], or [null, true] once the file has no more lines.
  Outcome next(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (!file_) return Outcome::err(rid_text(rid) + " is closed");
    // getline returns -1 both at the end and on an error, and ferror tells them apart. Cleared
    // first so that an old errno is not reported as the cause; if the failure sets none, EIO
    // stands in.
    errno = 0;
    ssize_t n = ::getline(&line_, &capacity_, file_);
    if (n < 0) {
      if (std::ferror(file_)) return Outcome::err(failed("read file", path_, errno ? errno : EIO));
      return Outcome::ok(json::array({nullptr, true}));
    }
    // Built from the returned length, so zero bytes inside a line survive.
    std::string line(line_, static_cast<std::size_t>(n));
    // Removes one line ending, "\n" or "\r\n": "a\r\n" becomes "a" and an empty line becomes "". A
    // last line without a newline is returned too.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool first = first_;
    // A byte-order mark can only stand at the start of the file, so only the first line has it
    // removed.
    first_ = false;
    return Outcome::ok(json::array({as_text(std::move(line), first), false}));
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
  std::string path_;
  char* line_ = nullptr;
  std::size_t capacity_ = 0;
  bool first_ = true;
};

template <class T>
std::shared_ptr<T> resource_of(ResourceTable& table, std::uint32_t rid) {
  return std::dynamic_pointer_cast<T>(table.get(rid));
}

// The gate that prepare() checks first. A new command needs its name here and a branch in
// build_job: without the name the branch is never reached, and without the branch the command ends
// in the logic_error there.
constexpr std::string_view kCommands[] = {"exists",
                                          "mkdir",
                                          "read_dir",
                                          "read_file",
                                          "read_text_file",
                                          "read_text_file_lines",
                                          "read_text_file_lines_next",
                                          "write_file",
                                          "write_text_file",
                                          "open",
                                          "write",
                                          "truncate",
                                          "ftruncate",
                                          "remove",
                                          "copy_file",
                                          "rename",
                                          "create"};

using Job = FsCommands::Job;

// A path argument, joined onto `options.<base_key>` when the page names a base folder.
std::string path_arg(const ArgReader& a, std::string_view key, std::string_view base_key,
                     const std::string& identifier) {
  auto given = a.text(key);
  auto base = a.opt_text(a.object("options"), base_key, "options");
  if (!base) return given;
  auto dir = base_directory(*base, identifier);
  if (!dir) a.fail("options", "unknown base folder \"" + *base + "\"");
  // An absolute `given` replaces the base folder, as the path operator defines it; the scope
  // judges the resulting path either way. An empty one yields the folder itself, since joining
  // would add a trailing separator.
  return given.empty() ? dir->string() : (*dir / given).string();
}

// Each job first passes its paths through the scope.
Job build_job(std::string_view command, const ArgReader& a, std::shared_ptr<const FsScope> scope,
              std::shared_ptr<ResourceTable> table, const std::string& identifier) {
  auto path = [&](std::string_view key = "path", std::string_view base_key = "baseDir") {
    return path_arg(a, key, base_key, identifier);
  };
  const json& options = a.object("options");
  auto option = [&](std::string_view key, bool fallback) { return a.flag(options, key, "options", fallback); };
  // The body gets the path as given and where the scope says it lies, to open beneath.
  auto guarded = [scope](std::string p, auto body) -> Job {
    return [scope, p = std::move(p), body = std::move(body)]() mutable -> Outcome {
      auto located = scope->locate(p);
      if (auto* refusal = std::get_if<std::string>(&located)) return Outcome::err(*refusal);
      return body(p, std::get<BeneathPath>(located));
    };
  };

  if (command == "exists") {
    return guarded(path(), [](const std::string& p, const BeneathPath&) {
      std::error_code ec;
      // A missing path is a plain false, not an error; ec is set when the check itself could not
      // be done. Links are followed, so a link to nothing reports false.
      bool found = fs::exists(p, ec);
      if (ec) return Outcome::err("failed to check existence of path: " + p + " with error: " + ec.message());
      return Outcome::ok(found);
    });
  }
  if (command == "mkdir") {
    bool recursive = option("recursive", false);
    return guarded(path(), [recursive](const std::string& p, const BeneathPath& at) {
      // The scope returns no parts when the path is an allowed folder itself, and then
      // parts.back() below would have nothing to refer to.
      if (at.parts.empty()) {
        // The scope's folder itself.
        std::error_code ec;
        // An existing folder is no error with `recursive`, whereas the plain mkdir below fails
        // with EEXIST.
        if (recursive) fs::create_directories(at.root, ec);
        if (ec) return Outcome::err(failed("create directory", p, ec.value()));
        if (!recursive && ::mkdir(at.root.c_str(), 0777) != 0)
          return Outcome::err(failed("create directory", p, errno));
        return Outcome::ok();
      }
      UniqueFd dir;
      int err = open_parent_of(at, recursive, dir);
      if (!err && ::mkdirat(dir.get(), at.parts.back().c_str(), 0777) != 0) err = errno;
      // Asking recursively for a folder that is already there succeeds, but only if a real folder
      // has that name. A file or a link keeps the EEXIST error.
      if (err == EEXIST && recursive) {
        struct stat st {};
        if (::fstatat(dir.get(), at.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          err = 0;
      }
      if (err) return Outcome::err(failed("create directory", p, err));
      return Outcome::ok();
    });
  }
  if (command == "read_dir") {
    return guarded(path(), [](const std::string& p, const BeneathPath&) {
      std::error_code ec;
      fs::directory_iterator it(p, ec), end;
      json entries = json::array();
      // On an error, increment() sets ec and the loop ends; the entries gathered so far are then
      // dropped and the error is returned, never a partial list.
      for (; !ec && it != end; it.increment(ec)) {
        // A link that leads nowhere is neither a file nor a folder, not a failure of the listing.
        std::error_code ignored;
        // status() follows links, so a link to a folder has both isDirectory and isSymlink set.
        auto status = it->status(ignored);
        entries.push_back({{"name", it->path().filename().string()},
                           {"isDirectory", fs::is_directory(status)},
                           {"isFile", fs::is_regular_file(status)},
                           {"isSymlink", it->is_symlink(ignored)}});
      }
      if (ec) return Outcome::err("failed to read directory at path: " + p + " with error: " + ec.message());
      // The system returns entries in no fixed order. Names compare byte by byte, so "B" comes
      // before "a".
      std::sort(entries.begin(), entries.end(), [](const json& x, const json& y) {
        return x["name"].get_ref<const std::string&>() < y["name"].get_ref<const std::string&>();
      });
      return Outcome::ok(std::move(entries));
    });
  }
  if (command == "read_file") return guarded(path(), read_file);
  if (command == "read_text_file") return guarded(path(), read_text_file);
  if (command == "read_text_file_lines") {
    return guarded(path(), [table](const std::string& p, const BeneathPath& at) {
      UniqueFd fd;
      if (int err = open_for_read(at, fd)) return Outcome::err(failed("open file", p, err));
      std::FILE* file = ::fdopen(fd.get(), "rb");
      if (!file) return Outcome::err(failed("open file", p, errno));
      // The stream owns the descriptor only once fdopen has succeeded. Releasing earlier would
      // leak it on failure, and not releasing would close it twice.
      fd.release();
      return Outcome::ok(table->add(std::make_shared<LineReader>(file, p)));
    });
  }
  if (command == "read_text_file_lines_next") {
    auto rid = a.rid();
    // No path and no scope check here: the scope was asked when the reader was opened, and the id
    // stands for that file.
    return [table, rid] {
      auto reader = resource_of<LineReader>(*table, rid);
      if (!reader) return Outcome::err(rid_text(rid) + " is not an open line reader");
      return reader->next(rid);
    };
  }
  if (command == "write_file" || command == "write_text_file") {
    std::string bytes = command == "write_file" ? bytes_arg(a) : a.text("data");
    // Without options this creates the file or replaces its content. `append` takes the place of
    // truncation, and `create: false` makes a missing file an error.
    int flags = O_WRONLY | (option("append", false) ? O_APPEND : O_TRUNC) | (option("create", true) ? O_CREAT : 0);
    return guarded(path(), [flags, bytes = std::move(bytes)](const std::string& p, const BeneathPath& at) {
      return write_whole(p, at, flags, bytes);
    });
  }
  if (command == "open" || command == "create") {
    // The whole answer for "create", which reads no options; "open" computes its own flags
    // instead.
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (command == "open") {
      bool read = option("read", false), write = option("write", false), append = option("append", false);
      bool truncate = option("truncate", false), create = option("create", false),
           create_new = option("createNew", false);
      // With no mode chosen the file opens for reading, even if the page passed `read: false`.
      if (!read && !write && !append) read = true;
      if (truncate && (!write || append)) a.fail("options", "`truncate` needs `write` and no `append`");
      if ((create || create_new) && !write && !append)
        a.fail("options", "`create` and `createNew` need `write` or `append`");
      // `append` alone counts as writing. So {write, create, truncate} gives O_WRONLY | O_CREAT |
      // O_TRUNC, and {read, append} gives O_RDWR | O_APPEND.
      flags = (write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
      if (append) flags |= O_APPEND;
      if (truncate) flags |= O_TRUNC;
      if (create_new)
        flags |= O_CREAT | O_EXCL;
      else if (create)
        flags |= O_CREAT;
    }
    return guarded(path(), [table, flags](const std::string& p, const BeneathPath& at) {
      UniqueFd fd;
      if (int err = open_by_flags(at, flags, fd)) return Outcome::err(failed("open file", p, err));
      return Outcome::ok(table->add(std::make_shared<OpenFile>(fd.release(), p)));
    });
  }
  if (command == "write" || command == "ftruncate") {
    auto rid = a.rid();
    // The id is looked up when the job runs, so a file closed after prepare() gives an error text.
    // The shared pointer then keeps the file alive until the operation is over.
    auto file_of = [table, rid] { return resource_of<OpenFile>(*table, rid); };
    if (command == "write") {
      return [file_of, rid, bytes = bytes_arg(a)] {
        auto file = file_of();
        return file ? file->write(rid, bytes) : Outcome::err(rid_text(rid) + " is not an open file");
      };
    }
    // A missing `len` empties the file. A length beyond the end extends it with zero bytes.
    auto length = a.opt_unsigned("len").value_or(0);
    return [file_of, rid, length] {
      auto file = file_of();
      return file ? file->truncate(rid, length) : Outcome::err(rid_text(rid) + " is not an open file");
    };
  }
  if (command == "truncate") {
    auto length = a.opt_unsigned("len").value_or(0);
    return guarded(path(), [length](const std::string& p, const BeneathPath& at) {
      UniqueFd fd;
      // No O_CREAT, so truncating a missing file fails instead of creating it.
      int err = open_by_flags(at, O_WRONLY, fd);
      if (!err && ::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) err = errno;
      if (err) return Outcome::err(failed("truncate file", p, err));
      return Outcome::ok();
    });
  }
  if (command == "remove") {
    bool recursive = option("recursive", false);
    return guarded(path(), [recursive](const std::string& p, const BeneathPath& at) {
      UniqueFd dir;
      if (int err = open_parent_of(at, false, dir)) return Outcome::err(failed("remove", p, err));
      const char* name = at.parts.back().c_str();
      struct stat st {};
      // Looks at the name itself without following it, so a link found here counts as a
      // non-folder: it is unlinked and not descended into.
      int err = ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
      if (!err && recursive && S_ISDIR(st.st_mode))
        err = remove_tree_at(dir.get(), name);
      else if (!err && ::unlinkat(dir.get(), name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
        err = errno;
      if (err) return Outcome::err(failed("remove", p, err));
      return Outcome::ok();
    });
  }
  if (command == "copy_file" || command == "rename") {
    bool copy = command == "copy_file";
    auto from = copy ? path("fromPath", "fromPathBaseDir") : path("oldPath", "oldPathBaseDir");
    auto to = copy ? path("toPath", "toPathBaseDir") : path("newPath", "newPathBaseDir");
    return [scope, copy, from, to] {
      std::vector<BeneathPath> at;
      // Both paths must pass before either is used, so a refused target leaves the source
      // untouched. Afterwards at[0] is the source and at[1] the target.
      for (const auto* p : {&from, &to}) {
        auto located = scope->locate(*p);
        if (auto* refusal = std::get_if<std::string>(&located)) return Outcome::err(*refusal);
        at.push_back(std::move(std::get<BeneathPath>(located)));
      }
      int err = 0;
      if (copy) {
        // Caught here and not in prepare()'s wrapper, so that a failed write in the fallback copy
        // gets the same message with both paths as other errors.
        try {
          err = copy_beneath(at[0], at[1]);
        } catch (const std::system_error& e) {
          err = e.code().value();
        }
      } else {
        UniqueFd from_dir, to_dir;
        err = open_parent_of(at[0], false, from_dir);
        if (!err) err = open_parent_of(at[1], false, to_dir);
        // Replaces an existing target file in one step. It cannot move between file systems; that
        // comes back as an error, with no copy tried.
        if (!err &&
            ::renameat(from_dir.get(), at[0].parts.back().c_str(), to_dir.get(), at[1].parts.back().c_str()) != 0)
          err = errno;
      }
      if (err)
        return Outcome::err(std::string(copy ? "failed to copy file" : "failed to rename") + " from path: " + from +
                            " to path: " + to + " with error: " + sys_error(err));
      return Outcome::ok();
    };
  }
  throw std::logic_error("fs command without a job");
}

// --- Plug-ins ------------------------------------------------------------------------------

class FsPlugin final : public Plugin {
 public:
  FsPlugin(std::shared_ptr<FsScope> scope, std::shared_ptr<ResourceTable> table)
      : scope_(std::move(scope)), table_(std::move(table)) {}
  std::string name() const override { return "fs"; }
  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    // Arguments are converted on the calling thread and the job holds its own copies, so nothing
    // refers to `call` afterwards. Invalid arguments also yield a job, and the page gets that
    // error through the same answer path.
    auto job = FsCommands(scope_, table_, app.context().config.identifier).prepare(command, call.args);
    if (!job) return false;
    // Disk work stays off the main thread, within the file-work limit.
    auto post = [&app](std::function<void()> work) { app.runtime().spawn_blocking(std::move(work)); };
    file_work_limit()->submit(post, [job = std::move(*job), r] { r.answer(job()); });
    return true;
  }

 private:
  std::shared_ptr<FsScope> scope_;
  std::shared_ptr<ResourceTable> table_;
};

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string name() const override { return "resources"; }
  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    if (command != "close") return false;
    std::uint32_t rid = 0;
    try {
      rid = ArgReader(command, call.args).rid();
    } catch (const ArgError& e) {
      r.reject(e.what());
      // True means the command was handled, which includes being rejected; false is left for names
      // this plug-in does not know.
      return true;
    }
    // Closing waits for a write still running on the same file.
    app.runtime().spawn_blocking([table = table_, rid, r] {
      if (auto error = table->close(rid))
        r.reject(*error);
      else
        r.resolve();
    });
    return true;
  }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

FsCommands::FsCommands(std::shared_ptr<const FsScope> scope, std::shared_ptr<ResourceTable> resources,
                       std::string identifier)
    : scope_(scope ? std::move(scope) : std::make_shared<const FsScope>()),
      resources_(std::move(resources)),
      identifier_(std::move(identifier)) {}

std::optional<FsCommands::Job> FsCommands::prepare(std::string_view command, const json& args) const {
  // Nothing is returned only for an unknown name. A known command with bad arguments still gets a
  // job, one that just returns the error text.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) return std::nullopt;
  // A copy, because `command` is only a view and the job may outlive the text behind it.
  std::string name(command);
  Job job;
  try {
    job = build_job(command, ArgReader(command, args), scope_, resources_, identifier_);
  } catch (const ArgError& e) {
    return Job([message = std::string(e.what())] { return Outcome::err(message); });
  } catch (const std::exception& e) {
    return Job([message = "fs command `" + name + "` failed: " + e.what()] { return Outcome::err(message); });
  }
  // Wraps the job so that standard exceptions thrown while it runs, such as a failed allocation,
  // become an error outcome with the command's name and do not escape into the worker thread.
  return Job([job = std::move(job), name] {
    try {
      return job();
    } catch (const std::exception& e) {
      return Outcome::err("fs command `" + name + "` failed: " + e.what());
    }
  });
}

// Does the disk work on the calling thread, so it blocks until the command is done.
std::optional<Outcome> FsCommands::run(std::string_view command, const json& args) const {
  auto job = prepare(command, args);
  if (!job) return std::nullopt;
  return (*job)();
}

std::unique_ptr<Plugin> make_fs_plugin(std::shared_ptr<FsScope> scope) {
  // Jobs consult the shared scope each time they run, so the caller can allow more paths through
  // its own pointer later. The scope made here for a null argument has no other holder to do that.
  if (!scope) scope = std::make_shared<FsScope>();
  return std::make_unique<FsPlugin>(std::move(scope), shared_resource_table());
}

std::unique_ptr<Plugin> make_resources_plugin() { return std::make_unique<ResourcesPlugin>(shared_resource_table()); }

}  // namespace shell
