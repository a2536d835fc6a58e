// Every caller that names a media type from a file name, side by side: each recognises its own
// set of extensions, folds case or not, and falls back to its own default.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/embedded_assets.hpp"
#include "commands/file_data_url.hpp"
#include "commands/project_import.hpp"
#include "net/downloads.hpp"

namespace corvalendix {
namespace {

struct Row {
  std::string_view name;
  std::string_view asset;      // embedded user-interface asset (no sniffable bytes)
  std::string_view download;   // image downloaded from a URL
  std::string_view container;  // file inside an imported project
  std::string_view data_url;   // local file read as a data URL
};

constexpr std::string_view kOctet = "application/octet-stream";

constexpr Row kRows[] = {
    {"a.png", "image/png", "image/png", "image/png", "image/png"},
    {"a.jpg", "image/jpeg", "image/jpeg", "image/jpeg", "image/jpeg"},
    {"a.jpeg", "image/jpeg", "image/jpeg", "image/jpeg", "image/jpeg"},
    {"a.webp", "image/webp", "image/webp", "image/webp", "image/webp"},
    {"a.gif", kOctet, "image/gif", "image/gif", "image/gif"},
    {"a.bmp", kOctet, "image/bmp", kOctet, kOctet},
    {"a.mp4", "video/mp4", "image/png", "video/mp4", "video/mp4"},
    {"a.webm", kOctet, "image/png", "video/webm", "video/webm"},
    {"a.mov", kOctet, "image/png", "video/quicktime", "video/quicktime"},
    {"a.avi", kOctet, "image/png", "video/x-msvideo", kOctet},
    {"a.mkv", kOctet, "image/png", "video/x-matroska", kOctet},
    {"a.html", "text/html", "image/png", kOctet, kOctet},
    {"a.js", "text/javascript", "image/png", kOctet, kOctet},
    {"a.mjs", "text/javascript", "image/png", kOctet, kOctet},
    {"a.css", "text/css", "image/png", kOctet, kOctet},
    {"a.svg", "image/svg+xml", "image/png", kOctet, kOctet},
    {"a.txt", "text/plain", "image/png", kOctet, kOctet},
    {"a.json", "application/json", "image/png", kOctet, kOctet},
    {"a.wasm", "application/wasm", "image/png", kOctet, kOctet},
    {"a.woff2", "font/woff2", "image/png", kOctet, kOctet},
    {"a.ico", "image/x-icon", "image/png", kOctet, kOctet},
    {"a.mp3", "audio/mpeg", "image/png", kOctet, kOctet},
    {"a.wav", "audio/wav", "image/png", kOctet, kOctet},
    // Case folds for assets and downloads only.
    {"a.JPG", "image/jpeg", "image/jpeg", kOctet, kOctet},
    {"a.Mp4", "video/mp4", "image/png", kOctet, kOctet},
    // Only the last extension counts, and only in the last path segment.
    {"a.png.gif", kOctet, "image/gif", "image/gif", "image/gif"},
    {"d/a.tar.jpg", "image/jpeg", "image/jpeg", "image/jpeg", "image/jpeg"},
    {"d.png/a", kOctet, "image/png", kOctet, kOctet},
    {"d.gif/a", kOctet, "image/png", kOctet, kOctet},
    {"a.gif/", kOctet, "image/png", kOctet, kOctet},
    // No extension, an empty one, or a bare name that only ends like one.
    {"png", kOctet, "image/png", kOctet, kOctet},
    {"agif", kOctet, "image/png", kOctet, kOctet},
    {"a.", kOctet, "image/png", kOctet, kOctet},
    {".gif", kOctet, "image/gif", "image/gif", "image/gif"},
    {"", kOctet, "image/png", kOctet, kOctet},
    {"a.unknown", kOctet, "image/png", kOctet, kOctet},
};

TEST(MediaTypes, EveryCallerKeepsItsOwnAnswers) {
  for (const auto& r : kRows) {
    EXPECT_EQ(config::media_type_for(r.name, ""), r.asset) << r.name;
    EXPECT_EQ(net::image_mime_for_url("https://h.test/" + std::string(r.name)), r.download) << r.name;
    EXPECT_EQ(container_media_type(r.name), r.container) << r.name;
    EXPECT_EQ(data_url_media_type(r.name), r.data_url) << r.name;
  }
}

TEST(MediaTypes, DownloadsLookAtThePathBeforeTheQueryOnly) {
  EXPECT_EQ(net::image_mime_for_url("https://h.test/a.gif?x=1.webp"), "image/gif");
  EXPECT_EQ(net::image_mime_for_url("https://h.test/a?f=b.gif"), "image/png");
  EXPECT_EQ(net::image_mime_for_url("https://h.test/A.WEBP?x"), "image/webp");
}

TEST(MediaTypes, AssetsSniffWebpAndWasmBeforeTheName) {
  EXPECT_EQ(config::media_type_for("a.png", std::string_view("RIFF\0\0\0\0WEBP", 12)), "image/webp");
  EXPECT_EQ(config::media_type_for("a.txt", std::string_view("\0asm", 4)), "application/wasm");
}

}  // namespace
}  // namespace corvalendix
