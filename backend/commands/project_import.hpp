// The categorized project import: reads a project folder container, verifies its checksum
// list and either lists its asset files (streaming) or folds them into the project data as
// data URLs (inline), reporting "project-progress" as it goes. It writes nothing.
#pragma once

#include <string>
#include <string_view>

#include "commands/project_container.hpp"
#include "shell/outcome.hpp"

namespace corvalendix {

struct ImportRequest {
  std::string path;
  bool stream_assets = false;
};

// Answers {data, assets, failures[, asset_files]} or the error text that stopped the import.
shell::Outcome import_categorized_project(const ImportRequest& request, const container::EventSink& events);

// The media type of a container asset by its name's ending (case matters).
std::string_view container_media_type(std::string_view file_name);

}  // namespace corvalendix
