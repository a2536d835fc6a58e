// Low-level file work shared by the project and file commands: owned descriptors, the
// operating system's error text, whole-file reads, opening entries of a folder without
// following links, atomic replacement of a file (temporary name, flush, rename) and UTF-8
// checks on names and texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "shell/fs_beneath.hpp"

namespace corvalendix::fileio {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

// A failed system call: its errno as the code, the system's text as the message.
std::unexpected<Error> os_failure(int err);
// The errno of a failed result; null on success.
template <class T>
const int* error_code(const Result<T>& r) {
  return r ? nullptr : &r.error().code;
}

// An owned descriptor, the shell's own.
using Fd = shell::UniqueFd;

// An open descriptor or the failure with its errno.
using Opened = Result<Fd>;

// Opens a folder by path (links in the path are followed: the caller chose it).
Opened open_dir(const std::string& path);
// Opens `name` inside `dir` as a folder, refusing a symbolic link.
Opened open_subdir(int dir, const std::string& name);
// Opens `name` inside `dir` for reading when it is a regular file within the bound; a link,
// a device or a folder gives ENOENT, as if nothing were there.
Opened open_regular_in(int dir, const std::string& name);

// Reads to the end of the descriptor; the errno of a failed read otherwise.
Result<std::string> read_all(int fd);
// Reads the file at `path` whole (following links) when it is a regular file within the
// bound; the errno (or shell::kNotRegular) otherwise.
Result<std::string> read_file(const std::string& path);

// Writes all of `bytes`; 0 or the errno.
int write_all(int fd, std::span<const unsigned char> bytes);
inline int write_all(int fd, std::string_view text) {
  return write_all(fd, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// A file under construction. It lives under a hidden temporary name in `temp_dir` until
// commit() flushes it to disk and renames it over `name` in `dest_dir` (the two folders must
// share a file system). Dropped without commit, the temporary file is removed, so a reader
// only ever sees the previous file or the complete new one. The rename replaces a link of
// that name instead of writing through it.
class AtomicFile {
 public:
  // The failure with its errno when no temporary file can be made.
  static Result<AtomicFile> create(int temp_dir);
  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  int fd() const { return fd_.get(); }
  int write(std::span<const unsigned char> bytes) { return write_all(fd_.get(), bytes); }
  int write(std::string_view text) { return write_all(fd_.get(), text); }
  // Copies all of `source` from its current position; 0 or the errno.
  int copy_from(int source);
  // 0 or the errno; after a failure the temporary file is gone.
  int commit(int dest_dir, const std::string& name);

 private:
  AtomicFile(int dir, std::string temp_name, Fd fd) : dir_(dir), temp_name_(std::move(temp_name)), fd_(std::move(fd)) {}
  int dir_;
  std::string temp_name_;
  Fd fd_;
};

// Flushes a folder's entries (after renames into it); failures are the caller's to ignore.
void sync_dir(int dir);

bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// Unicode white space at position i (0 when none, else its length in bytes).
std::size_t unicode_space_at(std::string_view text, std::size_t i);
// `text` without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace corvalendix::fileio
