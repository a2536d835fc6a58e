// Local files as data URLs for the page: `read_file_as_base64` and the block-wise base64
// encoder of an open file that the project import and the large-data command share.
#pragma once

#include <string>
#include <string_view>
#include "core/result.hpp"

#include "shell/outcome.hpp"

namespace corvalendix {

// The media type of `path` by its ending (case matters); "application/octet-stream" else.
std::string_view data_url_media_type(std::string_view path);

// `prefix` followed by the base64 of everything left in `fd`, encoded as it is read so the
// file's bytes are never held whole; the errno of a failed read otherwise.
Result<std::string> encode_file_base64(int fd, std::string prefix);

// "data:<type>;base64,<text>" of the whole file, or "读取文件失败: " + the system's text.
shell::Outcome read_file_as_base64(const std::string& file_path);

}  // namespace corvalendix
