/*
 * Checks how a download gets its place on disk: a suggested name is reduced to one plain file
 * name, and a path is then chosen that nothing in the folder occupies. The first part runs over a
 * table of name pairs, the second against real files in a sandbox.
 */
#include "shell/webview_downloads.hpp"

#include <gtest/gtest.h>

#include "fs_sandbox.hpp"

namespace shell {
namespace {

struct NameCase {
  const char* suggested;
  const char* expected;
};

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, KeepsOnePlainName) {
  EXPECT_EQ(download_file_name(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, DownloadFileName,
                         ::testing::Values(NameCase{"clip.mp4", "clip.mp4"}, NameCase{"../../.bashrc", "bashrc"},
                                           NameCase{"a\\b\\c.png", "c.png"}, NameCase{"..", "download"},
                                           NameCase{"", "download"}, NameCase{"x\ny.txt", "x_y.txt"},
                                           NameCase{"dir/", "download"}));

using FreeDownloadPath = testing_fs::Sandbox;

// The steps build on each other: with "a.png" and "a (2).png" both present, the next free number
// is 3.
TEST_F(FreeDownloadPath, NumbersNamesThatAreTaken) {
  EXPECT_EQ(free_download_path(tmp, "a.png"), tmp / "a.png");
  write(tmp / "a.png", "1");
  write(tmp / "a (2).png", "2");
  EXPECT_EQ(free_download_path(tmp, "a.png"), tmp / "a (3).png");
  write(tmp / "notes", "n");
  EXPECT_EQ(free_download_path(tmp, "notes"), tmp / "notes (2)");
  // A dangling link is taken too: writing through it would land elsewhere.
  std::filesystem::create_symlink(tmp / "nowhere", tmp / "b.txt");
  EXPECT_EQ(free_download_path(tmp, "b.txt"), tmp / "b (2).txt");
}

}  // namespace
}  // namespace shell
