/*
 * Drives the file system commands by name with JSON arguments, as a front end would, against a
 * sandboxed home and Documents folder. Calls go through FsCommands, which asks the FsScope whether
 * a path is allowed and keeps open files and line readers in the ResourceTable under numeric ids.
 * The tests check both the answer and the disk, because a refused or malformed call must also
 * leave no trace. Scope and table are shared with the commands, so a test can close a resource
 * behind their back and see how later calls answer.
 */
#include "shell/fs_plugin.hpp"

#include <gtest/gtest.h>

#include "fs_sandbox.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

class FsCommandsTest : public testing_fs::Sandbox {
 protected:
  // The sandbox comes first, so that the default scope is seeded against its folders and not the
  // real user's. No error text from the seeding means success.
  void SetUp() override {
    Sandbox::SetUp();
    scope = std::make_shared<FsScope>();
    ASSERT_EQ(seed_default_scope(*scope, "app.corvalendix.test"), std::nullopt);
    commands.emplace(scope, table, "app.corvalendix.test");
  }

  // An unknown command gives no outcome at all, unlike a known one that fails. It is recorded as a
  // test failure and turned into an error, so the helpers below always have an outcome to look at.
  Outcome call(std::string_view command, json args) {
    auto outcome = commands->run(command, args);
    if (!outcome) {
      ADD_FAILURE() << "unknown command " << command;
      return Outcome::err("unknown command");
    }
    return std::move(*outcome);
  }

  json ok(std::string_view command, json args) {
    auto outcome = call(command, std::move(args));
    EXPECT_TRUE(outcome.is_ok()) << command << ": " << outcome.error();
    return outcome.value();
  }

  // Expects a failure and returns its text. An unexpected success is reported together with its
  // answer, which shows what the call did.
  std::string error(std::string_view command, json args) {
    auto outcome = call(command, std::move(args));
    EXPECT_FALSE(outcome.is_ok()) << command << " unexpectedly answered " << outcome.value().dump();
    return outcome.error();
  }

  // Addresses a path relative to Documents. Options are taken by value and baseDir is added last,
  // so the caller's other options stay.
  static json in_docs(const std::string& path, json options = json::object()) {
    options["baseDir"] = "Document";
    return {{"path", path}, {"options", options}};
  }

  std::shared_ptr<FsScope> scope;
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  // Optional because it can be built only once SetUp has made and seeded the scope.
  std::optional<FsCommands> commands;
};

// Walks one file through its whole life with the default scope alone. Relative and absolute
// spellings of a path are mixed on purpose, since both must reach the same file.
TEST_F(FsCommandsTest, DownloadFolderBelowDocumentsIsMadeWrittenAndReadWithoutAnyPick) {
  ok("mkdir", in_docs("Corvalendix_Media/2024", {{"recursive", true}}));
  EXPECT_TRUE(fs::is_directory(docs / "Corvalendix_Media/2024"));

  auto args = in_docs("Corvalendix_Media/2024/a.bin");
  // Bytes go in as an array of numbers but come back as a JSON binary value, so the comparison
  // below needs json::binary.
  args["data"] = json::array({0, 1, 255});
  ok("write_file", args);
  EXPECT_EQ(ok("read_file", in_docs("Corvalendix_Media/2024/a.bin")), json::binary({0, 1, 255}));

  args = in_docs("Corvalendix_Media/2024/a.bin", {{"append", true}});
  // Base64 for the bytes 1 and 2, which append puts after the three that are already there.
  args["data"] = "AQI=";
  args["encoding"] = "base64";
  ok("write_file", args);
  std::string absolute = (docs / "Corvalendix_Media/2024/a.bin").string();
  EXPECT_EQ(ok("read_file", {{"path", absolute}}), json::binary({0, 1, 255, 1, 2}));
  EXPECT_EQ(ok("exists", {{"path", absolute}}), true);
  // A missing file in an allowed place is an answer of false, not an error.
  EXPECT_EQ(ok("exists", in_docs("Corvalendix_Media/none.bin")), false);

  auto text = in_docs("notes.txt");
  text["data"] = "h\xC3\xA9llo\n";
  ok("write_text_file", text);
  text = in_docs("notes.txt", {{"append", true}});
  text["data"] = "x";
  ok("write_text_file", text);
  EXPECT_EQ(ok("read_text_file", in_docs("notes.txt")), "h\xC3\xA9llo\nx");
  auto truncate = in_docs("notes.txt");
  // The length counts bytes, not characters: 'h' takes one and the accented letter two, so three
  // bytes keep both whole.
  truncate["len"] = 3;
  ok("truncate", truncate);
  EXPECT_EQ(read(docs / "notes.txt"), "h\xC3\xA9");

  // create:false never makes a file.
  args = in_docs("absent.bin", {{"create", false}});
  args["data"] = json::array({1});
  EXPECT_EQ(error("write_file", args), "failed to open file at path: " + (docs / "absent.bin").string() +
                                           " with error: No such file or directory");

  // Each side of a two-path command has its own base folder option; the rename below uses absolute
  // paths and needs neither.
  ok("copy_file", {{"fromPath", "notes.txt"},
                   {"toPath", "copy.txt"},
                   {"options", {{"fromPathBaseDir", "Document"}, {"toPathBaseDir", "Document"}}}});
  ok("rename", {{"oldPath", (docs / "copy.txt").string()}, {"newPath", (docs / "moved.txt").string()}});
  EXPECT_EQ(read(docs / "moved.txt"), "h\xC3\xA9");
  ok("remove", in_docs("moved.txt"));
  // The folder still holds 2024/a.bin, so removing it without recursive would fail.
  ok("remove", in_docs("Corvalendix_Media", {{"recursive", true}}));
  EXPECT_FALSE(fs::exists(docs / "moved.txt"));
  EXPECT_FALSE(fs::exists(docs / "Corvalendix_Media"));
}

// Tries the commands on a folder beside the allowed ones. Those with two paths appear once with
// each side outside, because one forbidden side must be enough to stop them.
TEST_F(FsCommandsTest, RefusedCallsTouchNothing) {
  auto outside = home / "outside";
  write(outside / "keep.txt", "keep");
  write(docs / "src.txt", "src");
  std::string keep = (outside / "keep.txt").string(), fresh = (outside / "new").string();
  std::string inside = (docs / "src.txt").string();
  struct Case {
    const char* command;
    json args;
    std::string refused;  // the path named in the refusal
  };
  const Case cases[] = {
      {"exists", {{"path", keep}}, keep},
      {"mkdir", {{"path", fresh}, {"options", {{"recursive", true}}}}, fresh},
      {"read_dir", {{"path", outside.string()}}, outside.string()},
      {"read_file", {{"path", keep}}, keep},
      {"read_text_file", {{"path", keep}}, keep},
      {"read_text_file_lines", {{"path", keep}}, keep},
      {"write_file", {{"path", keep}, {"data", json::array({1})}}, keep},
      {"write_file", {{"path", fresh}, {"data", json::array({1})}}, fresh},
      {"write_text_file", {{"path", keep}, {"data", "x"}}, keep},
      {"open", {{"path", keep}, {"options", {{"write", true}, {"truncate", true}}}}, keep},
      {"create", {{"path", fresh}}, fresh},
      {"truncate", {{"path", keep}}, keep},
      {"remove", {{"path", outside.string()}, {"options", {{"recursive", true}}}}, outside.string()},
      {"copy_file", {{"fromPath", inside}, {"toPath", fresh}}, fresh},
      {"copy_file", {{"fromPath", keep}, {"toPath", (docs / "stolen.txt").string()}}, keep},
      {"rename", {{"oldPath", inside}, {"newPath", fresh}}, fresh},
      {"rename", {{"oldPath", keep}, {"newPath", (docs / "stolen.txt").string()}}, keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Both existing and fresh targets get the same message, so a refusal does not reveal whether
    // the file is there.
    EXPECT_EQ(error(c.command, c.args), "forbidden path: " + c.refused);
  }
  // A traversal relative to Documents is refused before it could end anywhere.
  EXPECT_EQ(error("remove", in_docs("../outside/keep.txt")),
            "cannot traverse directory, rewrite the path without the use of `../`");

  EXPECT_EQ(read(outside / "keep.txt"), "keep");
  // One entry means that keep.txt is still the only one, so no refused call made \"new\".
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_EQ(read(docs / "src.txt"), "src");
  EXPECT_FALSE(fs::exists(docs / "stolen.txt"));
}

TEST_F(FsCommandsTest, StreamedWritingThroughAResourceId) {
  auto rid = ok("open", in_docs("stream.bin", {{"write", true}, {"create", true}}));
  ASSERT_TRUE(rid.is_number_unsigned());
  // The answer is the number of bytes written, counted after decoding: the eight base64 characters
  // on the next line give 4.
  EXPECT_EQ(ok("write", {{"rid", rid}, {"data", json::array({65, 66, 67})}}), 3);
  EXPECT_EQ(ok("write", {{"rid", rid}, {"data", "REVGRw=="}, {"encoding", "base64"}}), 4);
  // Read while the resource is still open, so written bytes must reach the file at once and not
  // wait for the close.
  EXPECT_EQ(read(docs / "stream.bin"), "ABCDEFG");
  ok("ftruncate", {{"rid", rid}, {"len", 5}});
  EXPECT_EQ(read(docs / "stream.bin"), "ABCDE");

  auto id = rid.get<std::uint32_t>();
  // Closing answers with nothing on success and with a text on failure, so a second close of the
  // same id is reported.
  EXPECT_EQ(table->close(id), std::nullopt);
  EXPECT_EQ(table->close(id), "resource id " + std::to_string(id) + " is not open");
  EXPECT_EQ(error("write", {{"rid", rid}, {"data", json::array({1})}}),
            "resource id " + std::to_string(id) + " is not an open file");

  // create: a fresh, empty file each time; createNew refuses an existing one.
  auto created = ok("create", in_docs("stream.bin"));
  // The first id is closed by now, yet it is not handed out again here; a late write with the old
  // id cannot land in the new file.
  EXPECT_NE(created, rid);
  EXPECT_EQ(read(docs / "stream.bin"), "");
  std::string path = (docs / "stream.bin").string();
  EXPECT_EQ(error("open", in_docs("stream.bin", {{"write", true}, {"createNew", true}})),
            "failed to open file at path: " + path + " with error: File exists");
  // Read-only is the default: writing through it fails with the system's answer.
  auto reading = ok("open", in_docs("stream.bin"));
  EXPECT_EQ(error("write", {{"rid", reading}, {"data", json::array({1})}}),
            "failed to write file at path: " + path + " with error: Bad file descriptor");
}

// The reader keeps its place between calls and answers with a pair of line and end flag. Both line
// endings are removed, an empty line stays a line, and the last one counts without a line break.
// After the end, further calls repeat the same answer until the resource is closed.
TEST_F(FsCommandsTest, TextLinesOneAtATime) {
  // The byte order mark must not show up in the first line. Its literal is kept apart because the
  // 'f' of \"first\" is a hex digit and would be read as part of the escape.
  write(docs / "lines.txt",
        "\xEF\xBB\xBF"
        "first\r\nsecond\n\nlast");
  auto rid = ok("read_text_file_lines", in_docs("lines.txt"));
  for (const char* line : {"first", "second", "", "last"})
    EXPECT_EQ(ok("read_text_file_lines_next", {{"rid", rid}}), json::array({line, false}));
  EXPECT_EQ(ok("read_text_file_lines_next", {{"rid", rid}}), json::array({nullptr, true}));
  EXPECT_EQ(ok("read_text_file_lines_next", {{"rid", rid}}), json::array({nullptr, true}));
  ASSERT_EQ(table->close(rid.get<std::uint32_t>()), std::nullopt);
  EXPECT_EQ(error("read_text_file_lines_next", {{"rid", rid}}),
            "resource id " + rid.dump() + " is not an open line reader");
}

TEST_F(FsCommandsTest, TextIsUtf8WithIllFormedBytesReplaced) {
  // A stray continuation byte, a truncated sequence, an encoded surrogate.
  write(docs / "mixed.txt", "a\x80z \xE2\x82 \xED\xA0\x80 \xE2\x82\xAC");
  // A sequence that breaks off, E2 82, becomes one replacement character. In ED A0 80 the second
  // byte is not allowed after ED, so the three bytes are replaced one by one. The euro sign at the
  // end is well formed and stays.
  EXPECT_EQ(ok("read_text_file", in_docs("mixed.txt")),
            "a\xEF\xBF\xBDz \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xE2\x82\xAC");
}

// Entries come back sorted by name, not in the order they are made here. The file and directory
// flags follow a link while isSymlink describes the entry itself, so \"ln\" is both a link and a
// directory, and the broken link is neither file nor directory.
TEST_F(FsCommandsTest, ReadDirListsKindsByName) {
  fs::create_directories(docs / "sub");
  write(docs / "a.txt", "a");
  fs::create_symlink(docs / "sub", docs / "ln");
  fs::create_symlink(docs / "gone", docs / "broken");
  EXPECT_EQ(ok("read_dir", in_docs("")), json::parse(R"([
    {"name":"a.txt","isDirectory":false,"isFile":true,"isSymlink":false},
    {"name":"broken","isDirectory":false,"isFile":false,"isSymlink":true},
    {"name":"ln","isDirectory":true,"isFile":false,"isSymlink":true},
    {"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])"));
}

TEST_F(FsCommandsTest, FileSystemErrorsNameThePathAndTheCause) {
  write(docs / "full/a.txt", "a");
  std::string missing = (docs / "missing.txt").string(), full = (docs / "full").string();
  std::string file = (docs / "full/a.txt").string();
  struct Case {
    const char* command;
    json args;
    std::string expected;
  };
  // The step named in the text matters: a folder can be opened for reading, so read_file on it
  // fails at the read, while a missing file fails at the open. The mkdir and remove rows leave
  // recursive out, which is why an existing folder and a full one are errors.
  const Case cases[] = {
      {"read_file",
       {{"path", missing}},
       "failed to open file at path: " + missing + " with error: No such file or directory"},
      {"read_text_file_lines",
       {{"path", missing}},
       "failed to open file at path: " + missing + " with error: No such file or directory"},
      {"read_file", {{"path", full}}, "failed to read file at path: " + full + " with error: Is a directory"},
      {"mkdir", {{"path", full}}, "failed to create directory at path: " + full + " with error: File exists"},
      {"remove", {{"path", full}}, "failed to remove at path: " + full + " with error: Directory not empty"},
      {"remove",
       {{"path", missing}},
       "failed to remove at path: " + missing + " with error: No such file or directory"},
      {"read_dir", {{"path", file}}, "failed to read directory at path: " + file + " with error: Not a directory"},
      {"rename",
       {{"oldPath", missing}, {"newPath", file}},
       "failed to rename from path: " + missing + " to path: " + file + " with error: No such file or directory"},
      {"truncate",
       {{"path", missing}},
       "failed to truncate file at path: " + missing + " with error: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error(c.command, c.args), c.expected);
  }
  EXPECT_TRUE(error("copy_file", {{"fromPath", missing}, {"toPath", file}})
                  .starts_with("failed to copy file from path: " + missing + " to path: " + file + " with error: "));
  // This file was the target of the failed rename and copy, so a missing source must be noticed
  // before the target is harmed.
  EXPECT_EQ(read(docs / "full/a.txt"), "a");
}

TEST_F(FsCommandsTest, ArgumentErrorsAreTextsAndTouchNothing) {
  std::string target = (docs / "t.bin").string();
  struct Case {
    const char* command;
    json args;
    const char* expected;
  };
  // Values are refused rather than bent into shape: 256 does not wrap to 0, \"yes\" is not taken
  // as true, and text passed as bytes must declare its encoding. The open row fails because create
  // without write or append would ask a read-only open to make a file.
  const Case cases[] = {
      {"exists", json::object(), "invalid args `path` for command `exists`: command exists missing required key path"},
      {"read_file", {{"path", 7}}, "invalid args `path` for command `read_file`: expected a string"},
      {"write_file",
       {{"path", target}, {"data", json::array({1, 256})}},
       "invalid args `data` for command `write_file`: expected byte values 0-255, found 256 at index 1"},
      {"write_file",
       {{"path", target}, {"data", "AQI="}},
       "invalid args `data` for command `write_file`: text data needs `encoding: \"base64\"`"},
      {"write",
       {{"rid", 1}, {"data", "!!!!"}, {"encoding", "base64"}},
       "invalid args `data` for command `write`: invalid base64 text"},
      {"write_text_file",
       {{"path", target}, {"data", json::array({1})}},
       "invalid args `data` for command `write_text_file`: expected a string"},
      {"exists",
       {{"path", "a"}, {"options", {{"baseDir", "Documents"}}}},
       "invalid args `options` for command `exists`: unknown base folder \"Documents\""},
      {"mkdir",
       {{"path", target}, {"options", {{"recursive", "yes"}}}},
       "invalid args `options` for command `mkdir`: expected `recursive` to be a boolean"},
      {"open",
       {{"path", target}, {"options", {{"create", true}}}},
       "invalid args `options` for command `open`: `create` and `createNew` need `write` or `append`"},
      {"ftruncate", {{"rid", -1}}, "invalid args `rid` for command `ftruncate`: expected a resource id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error(c.command, c.args), c.expected);
  }
  EXPECT_FALSE(fs::exists(target));
  // An unknown command answers with no outcome, so a caller can tell \"not mine\" from \"failed\".
  EXPECT_EQ(commands->run("chmod", {{"path", target}}), std::nullopt);
}

}  // namespace

}  // namespace shell
