#include "commands/project_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "net/base64.hpp"
#include "shell/fs_scope.hpp"
#include "shell/logging.hpp"

namespace corvalendix {

namespace {

namespace fs = std::filesystem;
using container::emit_project_progress;
using container::EventSink;
using fileio::AtomicFile;
using fileio::Fd;
using fileio::os_error_text;
using shell::json;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_frame_type(std::string_view t) {
  return t == "thumbnail" || t == "poster" || t == "frame" || t == "keyframe" || t == "preview";
}

// An export temp entry located for removal: its folder, opened without following a link,
// and its name there.
struct TempEntry {
  Fd dir;
  std::string name;
};

enum class TempKind { Asset, Payload };

bool is_export_temp_folder(const fs::path& dir) {
  for (const auto& folder : shell::export_temp_folders()) {
    std::error_code ec;
    if (fs::equivalent(dir, folder, ec) && !ec) return true;
  }
  return false;
}

// "<UTC ms>_<16 hex digits>", as the export names are stamped.
bool export_stamp(std::string_view s) {
  auto sep = s.find('_');
  if (sep == std::string_view::npos || !all_digits(s.substr(0, sep))) return false;
  auto hex = s.substr(sep + 1);
  return hex.size() == 16 &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<TempEntry> locate_export_temp(const std::string& text, TempKind kind) {
  fs::path p(text);
  if (!p.is_absolute()) return std::nullopt;
  for (const auto& part : p.relative_path())
    if (part == "." || part == ".." || part.empty()) return std::nullopt;
  std::string name = p.filename();
  fs::path folder = p.parent_path();
  Fd dir;
  if (kind == TempKind::Payload) {
    if (!name.starts_with("wqx_export_") || !name.ends_with(".json")) return std::nullopt;
    if (!export_stamp(std::string_view(name).substr(11, name.size() - 11 - 5))) return std::nullopt;
    if (!is_export_temp_folder(folder)) return std::nullopt;
    auto opened = fileio::open_dir(folder);
    if (!opened.has_value()) return std::nullopt;
    dir = std::move((*opened));
  } else {
    std::string folder_name = folder.filename();
    if (!folder_name.starts_with("wqx_export_assets_") || !export_stamp(std::string_view(folder_name).substr(18)))
      return std::nullopt;
    if (!is_export_temp_folder(folder.parent_path())) return std::nullopt;
    auto parent = fileio::open_dir(folder.parent_path());
    if (!parent.has_value()) return std::nullopt;
    auto opened = fileio::open_subdir(parent->get(), folder_name);
    if (!opened.has_value()) return std::nullopt;
    dir = std::move((*opened));
  }
  struct stat st;
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TempEntry{std::move(dir), std::move(name)};
}

// Deletes what the backend handed out; anything else the page names is left alone. A failed
// deletion is of no consequence to the export.
void remove_export_temp(const std::string& path, TempKind kind) {
  if (auto entry = locate_export_temp(path, kind)) ::unlinkat(entry->dir.get(), entry->name.c_str(), 0);
}

// Asset ids become file name stems read back up to the first ".": refuse what would not
// come back as sent or would leave the assets folder.
bool valid_asset_id(std::string_view id) {
  return id.find_first_of(std::string_view("/.\0", 3)) == std::string_view::npos;
}

int write_text_atomically(int dir, const char* name, std::string_view text) {
  auto made = AtomicFile::create(dir);
  if (auto* err = fileio::error_code(made)) return *err;
  auto& file = *made;
  if (int err = file.write(text)) return err;
  return file.commit(dir, name);
}

struct Container {
  Fd dir;
  Fd assets;
};

// The new container is built in a hidden sibling, ".<name>.export-<hex>", beside the folder.
std::string sibling_prefix(const std::string& name) { return "." + name + ".export-"; }

std::string sibling_name(const std::string& name) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  return sibling_prefix(name) + hex;
}

// Siblings left by a run that was stopped: a half-built new container, or an old one whose
// swap had happened. Neither is the container, so both go.
void remove_leftovers(int parent, const std::string& name) {
  std::vector<std::string> names;
  if (shell::list_names(parent, names) != 0) return;
  for (const auto& entry : names)
    if (entry.starts_with(sibling_prefix(name))) (void)shell::remove_tree_at(parent, entry);
}

// Gives `to` the same entries as `from` as hard links (folders made anew), so that the new
// container starts with the old one's content without a byte being copied or changed.
int link_tree(int from, int to) {
  std::vector<std::string> names;
  if (int err = shell::list_names(from, names)) return err;
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
      if (::linkat(from, name.c_str(), to, name.c_str(), 0) != 0) return errno;
      continue;
    }
    if (::mkdirat(to, name.c_str(), st.st_mode & 07777) != 0) return errno;
    auto sub_from = fileio::open_subdir(from, name);
    auto sub_to = fileio::open_subdir(to, name);
    if (auto* err = fileio::error_code(sub_from)) return *err;
    if (auto* err = fileio::error_code(sub_to)) return *err;
    if (int err = link_tree(sub_from->get(), sub_to->get())) return err;
  }
  return 0;
}

// Puts the finished sibling in the folder's place in one step; the old container is then
// the sibling, removed afterwards. 0 or the errno.
int swap_in(int parent, const std::string& sibling, const std::string& name) {
  if (::renameat2(parent, sibling.c_str(), parent, name.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Without an exchange: the old folder steps aside under a sibling name first.
  std::string aside = sibling_name(name);
  if (::renameat(parent, name.c_str(), parent, aside.c_str()) != 0) return errno;
  if (::renameat(parent, sibling.c_str(), parent, name.c_str()) != 0) {
    int err = errno;
    (void)::renameat(parent, aside.c_str(), parent, name.c_str());
    return err;
  }
  (void)::renameat(parent, aside.c_str(), parent, sibling.c_str());
  return 0;
}

// One inline asset: success, or its failure.
Result<void> write_inline_asset(const Container& c, const AssetData& asset) {
  const std::string& id = asset.id;
  std::string_view data = asset.data;
  if (!valid_asset_id(id) || !data.starts_with("data:")) return fail(ErrorKind::InvalidInput, "无效的资源数据: " + id);
  auto comma = data.find(',');
  if (comma == std::string_view::npos) return fail(ErrorKind::InvalidInput, "无效的 data URL 格式: " + id);
  std::string_view text = data.substr(comma + 1);
  const std::string decode_prefix = "Base64 解码失败 " + id + ": ";
  if (auto checked = base64::check(text); !checked) return fail_around(checked.error(), decode_prefix);

  std::string name = id + "." + std::string(inline_asset_extension(asset.asset_type, data));
  auto save_failure = [&](int err) {
    return std::unexpected(Error{ErrorKind::Io, "保存资源文件失败 " + id + ": " + os_error_text(err), err});
  };
  auto made = AtomicFile::create(c.dir.get());
  if (auto* err = fileio::error_code(made)) return save_failure(*err);
  auto& file = *made;
  auto written = base64::decode_to(text, [&](std::span<const unsigned char> bytes) -> Result<void> {
    if (int err = file.write(bytes)) return save_failure(err);
    return {};
  });
  // A decoding failure is the text's; a writing one already names the asset.
  if (!written)
    return written.error().kind == ErrorKind::InvalidInput ? fail_around(written.error(), decode_prefix) : written;
  if (int err = file.commit(c.assets.get(), name)) return save_failure(err);
  return {};
}

Result<void> copy_file_asset(const Container& c, const AssetFileRef& asset) {
  const std::string& id = asset.id;
  if (!valid_asset_id(id)) return fail(ErrorKind::InvalidInput, "无效的资源数据: " + id);
  std::error_code ec;
  if (!fs::exists(asset.path, ec) || ec) return fail(ErrorKind::NotFound, "临时资源文件不存在: " + id);

  std::string name = id + "." + std::string(file_asset_extension(asset.asset_type));
  auto copy_failure = [&](int err) {
    return std::unexpected(Error{ErrorKind::Io, "复制资源失败 " + id + ": " + os_error_text(err), err});
  };
  Result<void> failure;
  Fd owned;
  // Only a regular file within the bound is copied: a device or FIFO would never end.
  if (int err = shell::open_regular_path(asset.path, owned)) {
    failure = copy_failure(err);
  } else {
    int source = owned.get();
    auto made = AtomicFile::create(c.dir.get());
    if (auto* err = fileio::error_code(made)) {
      failure = copy_failure(*err);
    } else {
      auto& file = *made;
      int copy_err = file.copy_from(source);
      if (!copy_err) copy_err = file.commit(c.assets.get(), name);
      if (copy_err) failure = copy_failure(copy_err);
    }
  }
  // The source goes whether or not the copy worked, but only when it is ours to delete.
  remove_export_temp(asset.path, TempKind::Asset);
  return failure;
}

}  // namespace

std::string_view inline_asset_extension(std::string_view asset_type, std::string_view data_url) {
  if (is_frame_type(asset_type)) return "jpg";
  std::string_view media = data_url.substr(std::min<std::size_t>(5, data_url.size()));
  media = media.substr(0, media.find(','));
  media = media.substr(0, media.find(';'));
  static constexpr std::pair<std::string_view, std::string_view> kByMedia[] = {
      {"image/jpeg", "jpg"},      {"image/png", "png"},       {"image/gif", "gif"},
      {"image/webp", "webp"},     {"video/mp4", "mp4"},       {"video/webm", "webm"},
      {"video/quicktime", "mov"}, {"video/x-msvideo", "avi"}, {"video/x-matroska", "mkv"}};
  for (const auto& [type, ext] : kByMedia)
    if (media == type) return ext;
  if (asset_type.starts_with("image")) return "jpg";
  if (asset_type.starts_with("video")) return "mp4";
  return "bin";
}

std::string_view file_asset_extension(std::string_view asset_type) {
  if (is_frame_type(asset_type)) return "jpg";
  if (asset_type == "video") return "mp4";
  if (asset_type == "audio") return "mp3";
  return "jpg";
}

bool is_export_temp_asset(const std::string& path) { return locate_export_temp(path, TempKind::Asset).has_value(); }
bool is_export_temp_payload(const std::string& path) { return locate_export_temp(path, TempKind::Payload).has_value(); }

shell::Outcome export_categorized_project(const ExportRequest& request, const EventSink& events) {
  // 1. The project data text.
  std::string payload;
  if (request.payload_json && !request.payload_json->empty()) {
    payload = *request.payload_json;
  } else if (!request.payload_json_path) {
    return shell::Outcome::err("缺少 payload_json 或 payload_json_path");
  } else {
    auto read = fileio::read_file(*request.payload_json_path);
    if (auto* err = fileio::error_code(read))
      return shell::Outcome::err("读取 payload 文件失败: " + os_error_text(*err));
    payload = std::move((*read));
    if (!fileio::is_valid_utf8(payload))
      return shell::Outcome::err("读取 payload 文件失败: stream did not contain valid UTF-8");
    remove_export_temp(*request.payload_json_path, TempKind::Payload);
  }

  emit_project_progress(events, "scan", "准备导出目录", nullptr, 5);

  // 2. The folders. An existing folder's content is carried into the new container, which
  // is built beside it and replaces it whole at the end.
  auto stage = [&request](ExportStage s) {
    if (request.at_stage) request.at_stage(s);
  };
  Container c;
  Fd parent;
  std::string name, sibling;
  {
    std::error_code ec;
    fs::create_directories(request.path, ec);
    if (ec) return shell::Outcome::err("创建导出目录失败: " + os_error_text(ec.value()));
    // A folder reached through a link is replaced where it really lies.
    fs::path real = fs::canonical(request.path, ec);
    if (ec) return shell::Outcome::err("创建导出目录失败: " + os_error_text(ec.value()));
    name = real.filename();
    auto opened = fileio::open_dir(real.parent_path());
    if (auto* err = fileio::error_code(opened)) return shell::Outcome::err("创建导出目录失败: " + os_error_text(*err));
    parent = std::move((*opened));
    remove_leftovers(parent.get(), name);
    auto old = fileio::open_subdir(parent.get(), name);
    if (auto* err = fileio::error_code(old)) return shell::Outcome::err("创建导出目录失败: " + os_error_text(*err));
    struct stat st;
    if (::fstat(old->get(), &st) != 0) return shell::Outcome::err("创建导出目录失败: " + os_error_text(errno));
    sibling = sibling_name(name);
    if (::mkdirat(parent.get(), sibling.c_str(), st.st_mode & 07777) != 0)
      return shell::Outcome::err("创建导出目录失败: " + os_error_text(errno));
    auto dir = fileio::open_subdir(parent.get(), sibling);
    if (auto* err = fileio::error_code(dir)) return shell::Outcome::err("创建导出目录失败: " + os_error_text(*err));
    c.dir = std::move((*dir));
    stage(ExportStage::SiblingMade);
    if (int err = link_tree(old->get(), c.dir.get())) {
      (void)shell::remove_tree_at(parent.get(), sibling);
      return shell::Outcome::err("创建导出目录失败: " + os_error_text(err));
    }
    stage(ExportStage::OldContentLinked);
  }
  // From here on a stopping error drops the new container and leaves the old one as it was.
  struct Discard {
    int parent;
    std::string* sibling;
    ~Discard() {
      if (!sibling->empty()) (void)shell::remove_tree_at(parent, *sibling);
    }
  } discard{parent.get(), &sibling};
  {
    if (::mkdirat(c.dir.get(), container::kAssetsDir, 0777) != 0 && errno != EEXIST)
      return shell::Outcome::err("创建资源目录失败: " + os_error_text(errno));
    // A planted link named "assets" is refused rather than written through.
    auto assets = fileio::open_subdir(c.dir.get(), container::kAssetsDir);
    if (auto* err = fileio::error_code(assets)) return shell::Outcome::err("创建资源目录失败: " + os_error_text(*err));
    c.assets = std::move((*assets));
  }

  // 3. The assets, one at a time; a bad one is a failure entry, never a stop.
  emit_project_progress(events, "assets", "提取资源文件", nullptr, 20);
  std::vector<std::string> failures;
  std::uint64_t saved = 0;
  auto count = [&](Result<void> done) {
    if (!done)
      failures.push_back(std::move(done.error().message));
    else
      ++saved;
    stage(ExportStage::AssetWritten);
  };
  if (request.asset_file_refs) {
    for (const auto& asset : *request.asset_file_refs) count(copy_file_asset(c, asset));
  } else {
    for (const auto& asset : request.assets) count(write_inline_asset(c, asset));
  }
  emit_project_progress(events, "assets", "已保存 " + std::to_string(saved) + " 个资源文件", nullptr, 40);

  // 4. The project data.
  emit_project_progress(events, "structure", "写入项目数据", nullptr, 50);
  auto data = container::parse_json(payload);
  if (!data) return shell::Outcome::err("JSON 解析失败: " + data.error().message);
  payload = {};
  std::string data_text;
  try {
    data_text = container::project_data_text(*data);
  } catch (const std::exception& e) {
    return shell::Outcome::err(std::string("JSON 序列化失败: ") + e.what());
  }
  if (int err = write_text_atomically(c.dir.get(), container::kDataFile, data_text))
    return shell::Outcome::err("写入数据文件失败: " + os_error_text(err));
  data_text = {};
  stage(ExportStage::DataWritten);

  // 5. The metadata.
  emit_project_progress(events, "structure", "写入元数据", nullptr, 70);
  auto meta = container::meta_for(*data, saved, std::chrono::system_clock::now());
  auto meta_text = container::write_project_meta(meta);
  if (!meta_text) return shell::Outcome::err(meta_text.error().message);
  if (int err = write_text_atomically(c.dir.get(), container::kMetaFile, *meta_text))
    return shell::Outcome::err("写入 meta 失败: " + os_error_text(err));
  stage(ExportStage::MetaWritten);

  // 6. The checksums, over what is now on disk.
  emit_project_progress(events, "checksum", "计算校验信息", nullptr, 85);
  auto sums = container::checksums_text(c.dir.get());
  if (!sums) return shell::Outcome::err(sums.error().message);
  if (int err = write_text_atomically(c.dir.get(), container::kChecksumsFile, *sums))
    return shell::Outcome::err("写入校验失败: " + os_error_text(err));
  fileio::sync_dir(c.assets.get());
  fileio::sync_dir(c.dir.get());
  stage(ExportStage::ChecksumsWritten);

  // 7. The swap: the new container takes the folder's name in one step.
  if (int err = swap_in(parent.get(), sibling, name))
    return shell::Outcome::err("创建导出目录失败: " + os_error_text(err));
  fileio::sync_dir(parent.get());
  stage(ExportStage::Swapped);
  if (int err = shell::remove_tree_at(parent.get(), sibling))
    shell::log("app_lib")->warn("previous container beside {} not removed: {}", request.path, os_error_text(err));
  sibling.clear();
  stage(ExportStage::Done);

  emit_project_progress(events, "finalize", "导出完成", &failures, 100);
  return shell::Outcome::ok(json{{"meta", json::parse(container::meta_json(meta).dump())}, {"failures", failures}});
}

}  // namespace corvalendix
