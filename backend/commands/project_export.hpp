// The categorized project export: writes a project folder container from the page's
// project data (inline or in a temporary file) and its media (inline data URLs or
// temporary files), reporting "project-progress" as it goes. Every file lands through a
// temporary name and a rename, so a failed or killed export leaves the previous save
// readable; only export temp entries that the backend handed out are ever deleted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_records.hpp"
#include "commands/project_container.hpp"
#include "shell/outcome.hpp"

namespace corvalendix {

// The stages of writing a container: the new one is built beside the old one and swapped
// in whole, so a run stopped anywhere leaves either the old or the new container.
enum class ExportStage {
  SiblingMade,
  OldContentLinked,
  AssetWritten,
  DataWritten,
  MetaWritten,
  ChecksumsWritten,
  Swapped,
  Done
};

struct ExportRequest {
  std::string path;
  std::optional<std::string> payload_json;
  std::optional<std::string> payload_json_path;
  std::vector<AssetData> assets;
  std::optional<std::vector<AssetFileRef>> asset_file_refs;  // replaces `assets` when present
  // Called as each stage of replacing the folder is reached (tests stop a run there).
  std::function<void(ExportStage)> at_stage = {};
};

// Answers {meta, failures} or the error text that stopped the export.
shell::Outcome export_categorized_project(const ExportRequest& request, const container::EventSink& events);

// The extension of an inline asset (from its type and its data URL's media type) and of a
// file asset (from its type alone).
std::string_view inline_asset_extension(std::string_view asset_type, std::string_view data_url);
std::string_view file_asset_extension(std::string_view asset_type);

// True for a path that the backend itself handed out as an export temp entry: a regular
// file (not a link) directly inside a "wqx_export_assets_<ms>_<hex>" folder of an export
// temp folder, or a "wqx_export_<ms>_<hex>.json" file directly inside one.
bool is_export_temp_asset(const std::string& path);
bool is_export_temp_payload(const std::string& path);

}  // namespace corvalendix
