// The project folder container ("3.0-container") shared by the categorized export and
// import: its entry names, the metadata record and its text, the data file's layout,
// SHA-256 of files, the checksum list (writing and reading its lines), the progress event
// "project-progress" and the asset id of a file name.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/file_io.hpp"
#include "core/result.hpp"

namespace corvalendix::container {

using json = nlohmann::json;

inline constexpr const char* kFormatVersion = "3.0-container";
inline constexpr const char* kDataFile = "project.data.json";
inline constexpr const char* kMetaFile = "project.meta.json";
inline constexpr const char* kChecksumsFile = "checksums.txt";
inline constexpr const char* kAssetsDir = "assets";
inline constexpr const char* kProgressEvent = "project-progress";

struct ProjectMeta {
  std::string version = kFormatVersion;
  std::uint64_t node_count = 0;
  std::uint64_t connection_count = 0;
  std::uint64_t group_count = 0;
  std::uint64_t asset_count = 0;
  std::string created_at;
};

// Counts of the top-level "nodes", "connections" and "groups" arrays (0 when absent).
ProjectMeta meta_for(const json& data, std::uint64_t asset_count, std::chrono::system_clock::time_point now);
// "2025-03-01T08:15:30.123456+00:00"; no fraction at a whole second.
std::string created_at_text(std::chrono::system_clock::time_point t);
// The record as a JSON object, members in the file's order.
nlohmann::ordered_json meta_json(const ProjectMeta& meta);
// The text of project.meta.json: two-blank indentation, no final line break.
Result<std::string> write_project_meta(const ProjectMeta& meta);
// The text of project.data.json (keys sorted, two-blank indentation); throws json::exception
// when the value cannot be written.
std::string project_data_text(const json& data);

// Parses JSON text as the container's reader does, refusing nesting beyond 127 levels; the
// error is the parser's message with line and column.
Result<json> parse_json(std::string_view text);

// 64 lower-case hexadecimal digits.
std::string digest_hex(std::span<const unsigned char, 32> digest);
// The file's SHA-256, read in 64 KiB blocks. Errors "无法打开文件进行校验: " or
// "读取文件校验失败: " followed by the system's text.
Result<std::string> sha256_file_hex(const std::string& path);
// The same over an open descriptor (only the read error can occur).
Result<std::string> sha256_fd_hex(int fd);
// The open error text of the hashing routine, for callers that open the file themselves.
std::string sha256_open_error(int err);

// Regular files directly inside `assets_dir` (the entry's own type: links and folders left
// out), in the order the file system lists them. Raw names, not converted.
std::vector<std::string> list_asset_files(int assets_dir);
// The text of checksums.txt for the container open at `dir` (its data files on disk):
// the data and meta lines, then one line per asset file that can be hashed.
Result<std::string> checksums_text(int dir);

// One line of checksums.txt: the digest is its last field and the entry is everything
// before the blank run that precedes it, so names with blanks survive. Nothing for a line
// with fewer than two fields.
struct ChecksumLine {
  std::string entry;
  std::string digest;
};
std::optional<ChecksumLine> parse_checksum_line(std::string_view line);
// Opens a listed entry for reading. Only "project.data.json", "project.meta.json" and
// "assets/<one name>" are container files; any other entry, and anything that is not a
// regular file, gives ENOENT.
fileio::Opened open_listed_entry(int dir, std::string_view entry);

// The asset id of a file name: the text before its first ".".
std::string asset_id_of(std::string_view file_name);

// Delivers one event; the export and import never fail because of it.
using EventSink = std::function<void(const std::string& event, const json& payload)>;
// Sends {phase, percent, message, failures}; failures is null unless a list is given.
void emit_project_progress(const EventSink& sink, std::string_view phase, std::string_view message,
                           const std::vector<std::string>* failures, float percent);

}  // namespace corvalendix::container
