/*
 * Checks how a file becomes a data URL: the media type comes from the path's ending, and the
 * payload is the base64 of the file's bytes. The first test calls the type lookup directly, while
 * the second sends the command through the ProjectCommands fixture and compares a large result
 * with that of the base64 tool. The tests therefore need a shell and coreutils on the machine.
 */
#include "commands/file_data_url.hpp"

#include "project_fixture.hpp"

namespace corvalendix {

namespace {

using shell::json;
using testing::ProjectCommands;
using testing::write_bytes;
namespace fs = std::filesystem;

// What coreutils makes of the file, as a second opinion on the encoder.
std::string base64_w0(const fs::path& p) {
  // Without -w0 the tool would break lines after 76 characters. The path stands between single
  // quotes, so it must not contain one.
  std::string cmd = "base64 -w0 '" + p.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[1 << 16];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace

// The match is case-sensitive, so \".JPG\" falls back to application/octet-stream like an unknown
// ending. The last row has \".png\" in a folder name, which must not count.
TEST(FileDataUrl, MediaTypeByTheEndOfThePathOnly) {
  for (auto [path, type] :
       std::initializer_list<std::pair<const char*, const char*>>{{"/a/x.jpg", "image/jpeg"},
                                                                  {"/a/x.jpeg", "image/jpeg"},
                                                                  {"/a/x.png", "image/png"},
                                                                  {"/a/x.gif", "image/gif"},
                                                                  {"/a/x.webp", "image/webp"},
                                                                  {"/a/x.mp4", "video/mp4"},
                                                                  {"/a/x.webm", "video/webm"},
                                                                  {"/a/x.mov", "video/quicktime"},
                                                                  {"/a/x.JPG", "application/octet-stream"},
                                                                  {"/a/x.Png", "application/octet-stream"},
                                                                  {"/a/x.bmp", "application/octet-stream"},
                                                                  {"/a/x.mp3", "application/octet-stream"},
                                                                  {"/a/x.avi", "application/octet-stream"},
                                                                  {"/a/x.mkv", "application/octet-stream"},
                                                                  {"/a.png/x", "application/octet-stream"}})
    EXPECT_EQ(data_url_media_type(path), type) << path;
}

TEST_F(ProjectCommands, ReadFileAsBase64) {
  write_bytes(tmp / "empty.png", "");
  // An empty file is no error: the answer is the header with nothing after the comma.
  EXPECT_EQ(call("read_file_as_base64", {{"filePath", (tmp / "empty.png").string()}}).value(),
            "data:image/png;base64,");

  // Large enough to be read and encoded in several pieces.
  std::string bytes(2'500'001, '\0');
  // The low byte of i * 7 alone would repeat after 256 bytes; the shifted part adds one per 512
  // bytes, so neighbouring blocks differ. Byte 0 is 0 and byte 512 is 3584 + 1, whose low byte is
  // 1. The size leaves two bytes over after division by three, so the text ends in one padding
  // sign.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
  write_bytes(tmp / "clip.mov", bytes);
  auto out = call("read_file_as_base64", {{"filePath", (tmp / "clip.mov").string()}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, more than
  // three million characters each.
  EXPECT_TRUE(out.value().get<std::string>() == "data:video/quicktime;base64," + base64_w0(tmp / "clip.mov"));

  // The error number is part of the expected text here, unlike in the messages of the write
  // commands.
  EXPECT_EQ(call("read_file_as_base64", {{"filePath", (tmp / "missing.png").string()}}).error(),
            "读取文件失败: No such file or directory (os error 2)");
  EXPECT_EQ(call("read_file_as_base64", {{"filePath", tmp.path().string()}}).error(),
            "读取文件失败: Is a directory (os error 21)");
}

}  // namespace corvalendix
