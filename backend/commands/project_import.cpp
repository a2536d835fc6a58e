/*
 * Reads a project folder container back into one JSON answer, with every file opened beneath the
 * descriptor of the folder. The data file is parsed first, and only a failure there stops the
 * import. Metadata trouble goes to the log, while checksum mismatches and unreadable assets are
 * gathered in a failures list that travels with the final event and the answer. In inline mode the
 * parsed data is indexed once by asset id, and each asset file then overwrites the places that
 * refer to it with a data URL. In streaming mode the references stay as they are and the asset
 * files are only listed.
 */
#include "commands/project_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "commands/file_data_url.hpp"
#include "core/media_types.hpp"
#include "shell/logging.hpp"

namespace corvalendix {

namespace {

namespace fs = std::filesystem;
using container::emit_project_progress;
using fileio::Fd;
using shell::json;

constexpr std::string_view kAssetRef = "@asset:";

// Where each asset id is referenced: the text values "@asset:<id>", found in one walk so
// that each file replaces its references without walking the data again.
using RefIndex = std::unordered_map<std::string, std::vector<json*>>;

// Recursive walk that stores pointers into the tree itself, so until the index is dropped no array
// or object in it may gain or lose elements; overwriting a string in place is fine. The text must
// begin with the prefix: "@asset:a1" is filed under "a1", and a bare "@asset:" under the empty id.
void index_refs(json& value, RefIndex& index) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (s.starts_with(kAssetRef)) index[s.substr(kAssetRef.size())].push_back(&value);
  } else if (value.is_array() || value.is_object()) {
    for (auto& v : value) index_refs(v, index);  // values only: keys are never examined
  }
}

// Verifies checksums.txt, appending its failures; the number of matching entries.
std::size_t verify_checksums(int dir, std::vector<std::string>& failures) {
  // A list that is absent, unreadable or not UTF-8 counts as nothing verified: the result is 0, no
  // failure is added and the import goes on.
  auto list = fileio::open_regular_in(dir, container::kChecksumsFile);
  if (!list.has_value()) return 0;
  auto read = fileio::read_all(list->get());
  if (!read.has_value()) return 0;
  const std::string& text = (*read);
  if (!fileio::is_valid_utf8(text)) return 0;
  std::size_t matched = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // Without a final line break `end` is npos, so the line is all that remains and the loop then
    // ends.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Lists with CRLF endings parse too; otherwise the carriage return would stay at the end of
    // the digest field.
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = container::parse_checksum_line(line);
    if (!parsed) continue;
    auto opened = container::open_listed_entry(dir, parsed->entry);
    if (auto* err = fileio::error_code(opened)) {
      // Entries outside the container layout and things that are not regular files also arrive as
      // ENOENT, so they are reported as missing.
      if (*err == ENOENT || *err == ENOTDIR)
        failures.push_back("缺失文件: " + parsed->entry);
      else
        failures.push_back("校验错误 " + parsed->entry + ": " + container::sha256_open_error(*err));
      continue;
    }
    auto sum = container::sha256_fd_hex(opened->get());
    if (!sum)
      failures.push_back("校验错误 " + parsed->entry + ": " + sum.error().message);
    else if (*sum != parsed->digest)
      failures.push_back("校验失败: " + parsed->entry);
    else
      ++matched;
  }
  return matched;
}

}  // namespace

std::string_view container_media_type(std::string_view file_name) {
  static constexpr std::string_view kKnown[] = {"jpg", "jpeg", "png", "gif", "webp",
                                                "mp4", "webm", "mov", "avi", "mkv"};
  return core::media_type_by_extension(file_name, {kKnown, "application/octet-stream"});
}

shell::Outcome import_categorized_project(const ImportRequest& request, const container::EventSink& events) {
  const fs::path folder = request.path;
  emit_project_progress(events, "scan", "检测项目文件", nullptr, 5);
  // Every container file is opened beneath the folder's descriptor: a link where the layout
  // has a plain file, a FIFO or a device is refused, never read or waited on.
  auto dir = fileio::open_dir(folder);
  // Null when the folder cannot be opened; that becomes ENOENT on the next lines and returns, so
  // the pointer is set everywhere after that check.
  auto* dir_fd = dir ? &*dir : nullptr;
  Fd data_file;
  int data_err = dir_fd ? shell::open_regular_at(dir_fd->get(), container::kDataFile, data_file) : ENOENT;
  if (data_err == ENOENT || data_err == ENOTDIR) return shell::Outcome::err("缺少 project.data.json 文件");

  emit_project_progress(events, "structure", "读取项目数据", nullptr, 20);
  if (data_err) return shell::Outcome::err("读取数据文件失败: " + fileio::os_error_text(data_err));
  auto read = fileio::read_all(data_file.get());
  if (auto* err = fileio::error_code(read))
    return shell::Outcome::err("读取数据文件失败: " + fileio::os_error_text(*err));
  if (!fileio::is_valid_utf8((*read)))
    return shell::Outcome::err("读取数据文件失败: stream did not contain valid UTF-8");
  auto parsed = container::parse_json((*read));
  if (!parsed) return shell::Outcome::err("解析数据文件失败: " + parsed.error().message);
  // The parsed value owns its strings, so the file's text is released before the assets are
  // loaded.
  read = std::string();
  json data = std::move(*parsed);

  const fs::path meta_path = folder / container::kMetaFile;
  struct stat meta_st;
  // The entry is examined without following links: a link still enters this branch, is then
  // refused by the open and ends as the warning.
  if (::fstatat(dir_fd->get(), container::kMetaFile, &meta_st, AT_SYMLINK_NOFOLLOW) == 0) {
    emit_project_progress(events, "checksum", "校验文件完整性", nullptr, 30);
    // The metadata is informative only: a copy that cannot be read leaves a log line.
    Fd meta_file;
    int meta_err = shell::open_regular_at(dir_fd->get(), container::kMetaFile, meta_file);
    auto meta = meta_err ? Result<std::string>(fileio::os_failure(meta_err)) : fileio::read_all(meta_file.get());
    if (auto* text = meta ? &*meta : nullptr; text && fileio::is_valid_utf8(*text) && container::parse_json(*text))
      shell::log("app_lib")->info("Loaded project meta from {}", fileio::utf8_lossy(meta_path.native()));
    else
      shell::log("app_lib")->warn("Project meta at {} not used", fileio::utf8_lossy(meta_path.native()));
  }

  std::vector<std::string> failures;
  // With no match the 40 percent event is left out, though failures may have been added.
  if (auto matched = verify_checksums(dir_fd->get(), failures))
    emit_project_progress(events, "checksum", "已校验 " + std::to_string(matched) + " 个文件", nullptr, 40);

  const bool stream = request.stream_assets;
  emit_project_progress(events, "assets", stream ? "扫描资源文件" : "加载资源文件", nullptr, 50);
  json asset_files = json::array();
  std::size_t count = 0;
  // Without an assets folder the count stays 0 and inline references keep their "@asset:" text.
  auto assets = dir_fd ? fileio::open_subdir(dir_fd->get(), container::kAssetsDir)
                       : fileio::Opened(fileio::os_failure(ENOENT));
  if (auto* assets_fd = assets ? &*assets : nullptr) {
    RefIndex refs;
    if (!stream) index_refs(data, refs);
    for (const auto& raw : container::list_asset_files(assets_fd->get())) {
      std::string file_name = fileio::utf8_lossy(raw);
      // The id is cut from the raw name at its first dot: "clip.final.mp4" gives "clip".
      std::string id = container::asset_id_of(raw);
      if (stream) {
        asset_files.push_back({{"id", std::move(id)}, {"fileName", std::move(file_name)}});
        ++count;
        continue;
      }
      // Opened by the raw name, since the converted one may not exist on disk.
      auto file = fileio::open_regular_in(assets_fd->get(), raw);
      if (auto* err = fileio::error_code(file)) {
        failures.push_back("读取资源文件失败 " + file_name + ": " + fileio::os_error_text(*err));
        continue;
      }
      auto url = encode_file_base64(file->get(), "data:" + std::string(container_media_type(file_name)) + ";base64,");
      if (auto* err = fileio::error_code(url)) {
        failures.push_back("读取资源文件失败 " + file_name + ": " + fileio::os_error_text(*err));
        continue;
      }
      // Counts each file that was encoded, even if nothing refers to its id.
      ++count;
      // The first file of an id takes its references; a later one finds none left.
      if (auto it = refs.find(id); it != refs.end()) {
        // The URL can be large, so it is copied for all references but the last, which takes it by
        // move: three references cost two copies.
        for (std::size_t i = 0; i < it->second.size(); ++i) {
          if (i + 1 == it->second.size())
            *it->second[i] = std::move((*url));
          else
            *it->second[i] = (*url);
        }
        refs.erase(it);
      }
    }
  }
  emit_project_progress(events, "assets",
                        std::string(stream ? "已扫描 " : "已加载 ") + std::to_string(count) + " 个资源文件", nullptr,
                        80);
  // Must precede the building of the result, which moves the failures away.
  emit_project_progress(events, "finalize", "导入完成", &failures, 100);

  // "assets" is an empty object in both modes; inline media sits inside "data".
  json result = {{"data", std::move(data)}, {"assets", json::object()}, {"failures", std::move(failures)}};
  if (stream) result["asset_files"] = std::move(asset_files);
  return shell::Outcome::ok(std::move(result));
}

}  // namespace corvalendix
