// Large-data work taken off the page's thread: `process_large_data_kelv` re-encodes an image
// (base64 in, a smaller JPEG out as bare base64) with libvips, reads a file as base64, and
// keeps two placeholder operations that hand their input back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/outcome.hpp"

namespace corvalendix {

struct LargeDataOptions {
  std::uint32_t max_side = 2048;  // largest width or height without a thumbnail
  std::uint32_t thumbnail = 0;    // edge of a thumbnail; 0 for none
};

// Reads the options text (a JSON object); anything unusable leaves the defaults.
LargeDataOptions parse_large_data_options(const std::optional<std::string>& text);

struct ImageSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const ImageSize&) const = default;
};

// The size an image of `decoded` size is resampled to.
ImageSize target_size(ImageSize decoded, const LargeDataOptions& options);

// The image pipeline alone: the base64 (or data URL) text in, JPEG bytes' base64 out, or
// the "Base64 解码失败: ", "图片解码失败: " or "JPEG 编码失败: " error.
shell::Outcome reencode_image(std::string_view data, const LargeDataOptions& options);

// The command: dispatches on `operation` ("process_image", "process_file",
// "process_video", "compress_data").
shell::Outcome process_large_data_kelv(const std::string& operation, const std::string& data,
                                       const std::optional<std::string>& options);

}  // namespace corvalendix
