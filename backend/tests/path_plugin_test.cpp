/*
 * Runs the path commands through run_path_command and compares the answer with an expected JSON
 * value or error text. A table feeds the commands whose answer follows from the arguments alone.
 * Answers that depend on the environment, such as the working folder or the base folders, get
 * their own tests, which build the expected path at run time. The result has two layers: no
 * outcome at all for an unknown command, else an outcome that is either ok or an error.
 */
#include "shell/path_plugin.hpp"

#include <gtest/gtest.h>

#include "fs_sandbox.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* command;
  const char* args;      // JSON
  const char* expected;  // JSON value, or the error text when `fails`
  bool fails = false;
};

// gtest finds this by argument-dependent lookup, so a failed row prints its command and arguments
// instead of raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class PathCommands : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathCommands, Answer) {
  const auto& c = GetParam();
  auto outcome = run_path_command(c.command, json::parse(c.args), "app.test");
  // The table holds known commands, so an empty optional is a failure and has to stop the test
  // before the outcome is read.
  ASSERT_TRUE(outcome.has_value());
  if (c.fails) {
    ASSERT_FALSE(outcome->is_ok()) << outcome->value().dump();
    EXPECT_EQ(outcome->error(), c.expected);
  } else {
    ASSERT_TRUE(outcome->is_ok()) << outcome->error();
    EXPECT_EQ(outcome->value(), json::parse(c.expected));
  }
}

// An extension is cut only if a name remains: ".gz" turns "b.tar.gz" into "b.tar" but leaves
// "/a/.gz" whole. In a join, a later absolute part replaces what came before, so "/a" and "/b"
// give "/b". Going above the root stays at the root, hence "/../x/" gives "/x". The row index in
// the test name keeps names unique where a command repeats.
INSTANTIATE_TEST_SUITE_P(
    Table, PathCommands,
    ::testing::Values(
        PathCase{"basename", R"({"path":"/a/b.tar.gz"})", R"("b.tar.gz")"},
        PathCase{"basename", R"({"path":"/a/b.tar.gz","ext":".gz"})", R"("b.tar")"},
        PathCase{"basename", R"({"path":"/a/.gz","ext":".gz"})", R"(".gz")"},
        PathCase{"basename", R"({"path":"/a/dir/"})", R"("dir")"},
        PathCase{"basename", R"({"path":"/"})", "cannot get the base name of path: /", true},
        PathCase{"dirname", R"({"path":"/a/b/c.txt"})", R"("/a/b")"},
        PathCase{"dirname", R"({"path":"/a/"})", R"("/")"},
        PathCase{"dirname", R"({"path":"c.txt"})", "cannot get the parent folder of path: c.txt", true},
        PathCase{"extname", R"({"path":"/a/b.tar.GZ"})", R"("GZ")"},
        PathCase{"extname", R"({"path":"/a/.bashrc"})", "cannot get the extension of path: /a/.bashrc", true},
        PathCase{"is_absolute", R"({"path":"/a"})", "true"}, PathCase{"is_absolute", R"({"path":"a/b"})", "false"},
        PathCase{"join", R"({"paths":["/home/u/Documents","Corvalendix_Media/","x.png"]})",
                 R"("/home/u/Documents/Corvalendix_Media/x.png")"},
        PathCase{"join", R"({"paths":["a","./b/../c",""]})", R"("a/c")"},
        PathCase{"join", R"({"paths":["/a","/b"]})", R"("/b")"},
        PathCase{"join", R"({"paths":"a"})", "invalid args `paths` for command `join`: expected an array of strings",
                 true},
        PathCase{"normalize", R"({"path":"a//b/./c/.."})", R"("a/b")"},
        PathCase{"normalize", R"({"path":"/../x/"})", R"("/x")"}, PathCase{"normalize", R"({"path":""})", R"(".")"},
        PathCase{"resolve", R"({"paths":["/tmp","a","../b"]})", R"("/tmp/b")"},
        PathCase{"resolve_directory", R"({"directory":"Nowhere"})",
                 "invalid args `directory` for command `resolve_directory`: unknown base folder \"Nowhere\"", true}),
    [](const auto& info) { return std::string(info.param.command) + "_" + std::to_string(info.index); });

TEST(PathCommandsUnknown, IsNotAnAnswer) {
  EXPECT_EQ(run_path_command("sep", json::object(), "app.test"), std::nullopt);
}

TEST(PathResolve, RelativePartsStartAtTheWorkingFolder) {
  // Neither part is absolute, so the answer hangs from the current folder of the test process.
  auto outcome = run_path_command("resolve", {{"paths", {"a", "b"}}}, "app.test");
  ASSERT_TRUE(outcome && outcome->is_ok());
  EXPECT_EQ(outcome->value(), (fs::current_path() / "a/b").string());
}

class BaseFolders : public testing_fs::Sandbox {};

TEST_F(BaseFolders, FollowXdg) {
  auto resolve = [](json args) {
    auto outcome = run_path_command("resolve_directory", args, "app.test");
    // The message tests the optional first, because reading error() from an empty one is undefined
    // behaviour.
    EXPECT_TRUE(outcome && outcome->is_ok()) << (outcome ? outcome->error() : "unknown");
    return outcome ? outcome->value() : json();
  };
  EXPECT_EQ(resolve({{"directory", "Document"}}), docs.string());
  EXPECT_EQ(resolve({{"directory", "Document"}, {"path", "Corvalendix_Media"}}), (docs / "Corvalendix_Media").string());
  EXPECT_EQ(resolve({{"directory", "AppData"}}), (data / "app.test").string());
  EXPECT_EQ(resolve({{"directory", "Temp"}}), tmp.string());
  EXPECT_EQ(resolve({{"directory", "Home"}}), home.string());
  EXPECT_EQ(resolve({{"directory", "Download"}}), (home / "Downloads").string());  // not named: the default
}

}  // namespace

}  // namespace shell
