/*
 * Exports projects into a container folder and imports them again, checking the files, the
 * returned JSON and the progress events. A container holds project.data.json, project.meta.json,
 * checksums.txt and an assets folder. Most tests go through call(), as a page would, and then
 * drain the events with take_progress(), so a test that skips draining sees older events too. The
 * kill tests run the export in a child process and check that the folder holds either the old or
 * the new content. The last tests call the helpers for extensions, times and JSON parsing
 * directly.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <set>

#include "commands/project_container.hpp"
#include "commands/project_export.hpp"
#include "commands/project_import.hpp"
#include "net/base64.hpp"
#include "project_fixture.hpp"
#include "shell/fs_scope.hpp"

namespace corvalendix {

namespace {

using shell::json;
using testing::ProjectCommands;
using testing::read_bytes;
using testing::sha256sum_of;
using testing::TempFolder;
using testing::write_bytes;
namespace fs = std::filesystem;

// The encoder takes unsigned bytes, so the string is viewed as such without a copy.
std::string b64(const std::string& bytes) {
  return base64::encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// A real PNG signature followed by plain text. Export and import must carry the bytes unchanged,
// and a step that tried to decode the image would fail on it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really pixels";

// Members written in the caller's order, which the data file does not keep.
const std::string kPayload = R"({"version":"3.0-container","nodes":[{"id":"n1","b":1,"a":{"d":1e2,"c":"中文"}}],)"
                             R"("connections":[],"groups":{"x":1},"media":"@asset:img1"})";

// The expected data file for kPayload: members sorted by name at each level, two blanks of indent,
// 1e2 written as 100.0, Chinese text left as UTF-8 and no line feed at the end.
const char* kDataText = R"({
  "connections": [],
  "groups": {
    "x": 1
  },
  "media": "@asset:img1",
  "nodes": [
    {
      "a": {
        "c": "中文",
        "d": 100.0
      },
      "b": 1,
      "id": "n1"
    }
  ],
  "version": "3.0-container"
})";

json inline_asset(const std::string& id, const std::string& data, const std::string& type = "image") {
  // The filename ends in ".x" on purpose. Exported files still end in extensions such as ".png",
  // which shows that the name given here does not decide them.
  return {{"id", id}, {"data", data}, {"assetType", type}, {"filename", id + ".x"}};
}

json export_args(const fs::path& dir, const std::string& payload, json assets) {
  return {{"path", dir.string()}, {"payloadJson", payload}, {"assets", std::move(assets)}};
}

// A system-temp entry of the kind the inline commands hand out, removed afterwards.
struct ExportTempEntry {
  fs::path path;
  explicit ExportTempEntry(const std::string& stem) {
    // Process id and clock reading together keep entries of parallel or repeated runs apart in the
    // shared system folder.
    auto digits = std::to_string(::getpid()) +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    path = shell::export_temp_base() / (stem + digits + "_0123456789abcdef");
  }
  ~ExportTempEntry() {
    // The error code overload does not throw for file system errors, which matters in a
    // destructor, and a path that was not created is no error.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct ProjectExport : ProjectCommands {
  // The base class is constructed first, so tmp is ready here. The folder itself is not made: the
  // export has to create it along with its parent.
  fs::path dir = tmp / "projects" / "first";

  // The fixture container: sorted data, one inline PNG, one refused id.
  shell::Outcome export_fixture() {
    // The second asset has valid data, so its id "../evil" is the sole reason for refusing it. The
    // export as a whole still succeeds and reports it as a failure.
    return call("export_categorized_project", export_args(dir, kPayload,
                                                          {inline_asset("img1", "data:image/png;base64," + b64(kPng)),
                                                           inline_asset("../evil", "data:image/png;base64,QUJD")}));
  }
};

}  // namespace

TEST_F(ProjectExport, WritesTheContainerWithSortedDataMetaAndChecksums) {
  auto out = export_fixture();
  ASSERT_TRUE(out.is_ok()) << out.error();

  EXPECT_EQ(read_bytes(dir / "project.data.json"), kDataText);
  EXPECT_EQ(read_bytes(dir / "assets" / "img1.png"), kPng);
  EXPECT_FALSE(fs::exists(tmp / "projects" / "evil.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "assets"), fs::directory_iterator()), 1);

  auto meta_text = read_bytes(dir / "project.meta.json");
  EXPECT_NE(meta_text.back(), '\n');
  // The ordered variant keeps the members as they stand in the file. The plain json type sorts
  // them and could not show their order.
  auto meta = nlohmann::ordered_json::parse(meta_text);
  std::vector<std::string> keys;
  for (auto it = meta.begin(); it != meta.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "node_count", "connection_count", "group_count", "asset_count",
                                            "created_at"}));
  EXPECT_EQ(meta["version"], "3.0-container");
  EXPECT_EQ(meta["node_count"], 1);
  EXPECT_EQ(meta["connection_count"], 0);
  EXPECT_EQ(meta["group_count"], 0);  // "groups" is an object, not an array
  EXPECT_EQ(meta["asset_count"], 1);
  // The time differs from run to run, so only its form is checked: UTC with a numeric offset and a
  // fraction of none, three, six or nine digits.
  EXPECT_TRUE(std::regex_match(meta["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  EXPECT_EQ(out.value()["meta"], json::parse(meta_text));
  EXPECT_EQ(out.value()["failures"], json::array({"无效的资源数据: ../evil"}));

  // Three lines that sha256sum agrees with, each ending in a line feed.
  EXPECT_EQ(read_bytes(dir / "checksums.txt"), "project.data.json " + sha256sum_of(dir / "project.data.json") +
                                                   "\nproject.meta.json " + sha256sum_of(dir / "project.meta.json") +
                                                   "\nassets/img1.png " + sha256sum_of(dir / "assets" / "img1.png") +
                                                   "\n");

  // Stands for the empty failure list in the events below. An event is an array of stage,
  // percentage, message and failures, and only the closing one carries the failures.
  auto n = nullptr;
  EXPECT_EQ(take_progress(), (std::vector<json>{{"scan", 5, "准备导出目录", n},
                                                {"assets", 20, "提取资源文件", n},
                                                {"assets", 40, "已保存 1 个资源文件", n},
                                                {"structure", 50, "写入项目数据", n},
                                                {"structure", 70, "写入元数据", n},
                                                {"checksum", 85, "计算校验信息", n},
                                                {"finalize", 100, "导出完成", {"无效的资源数据: ../evil"}}}));
}

TEST_F(ProjectExport, StreamingAndInlineImportOfTheFixture) {
  ASSERT_TRUE(export_fixture().is_ok());
  take_progress();

  auto out = call("import_categorized_project", {{"path", dir.string()}, {"streamAssets", true}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  // With streaming, the data keeps its "@asset:img1" reference, and the files are listed by id and
  // name for the caller to fetch. The assets object is empty in this mode.
  EXPECT_EQ(out.value(), (json{{"data", json::parse(kPayload)},
                               {"assets", json::object()},
                               {"failures", json::array()},
                               {"asset_files", {{{"id", "img1"}, {"fileName", "img1.png"}}}}}));
  auto n = nullptr;
  EXPECT_EQ(take_progress(), (std::vector<json>{{"scan", 5, "检测项目文件", n},
                                                {"structure", 20, "读取项目数据", n},
                                                {"checksum", 30, "校验文件完整性", n},
                                                {"checksum", 40, "已校验 3 个文件", n},
                                                {"assets", 50, "扫描资源文件", n},
                                                {"assets", 80, "已扫描 1 个资源文件", n},
                                                {"finalize", 100, "导入完成", json::array()}}));

  out = call("import_categorized_project", {{"path", dir.string()}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  // Without streaming, the reference itself is replaced by a data URL with the whole file, and no
  // file list is returned.
  EXPECT_EQ(out.value()["data"]["media"], "data:image/png;base64," + b64(kPng));
  EXPECT_FALSE(out.value().contains("asset_files"));
  // Index 5 is the event at 80 percent, whose text says loaded here and scanned in the streaming
  // mode.
  EXPECT_EQ(take_progress()[5], (json{"assets", 80, "已加载 1 个资源文件", nullptr}));
}

TEST_F(ProjectExport, AFlippedByteIsReportedAndTheImportStillSucceeds) {
  ASSERT_TRUE(export_fixture().is_ok());
  auto bytes = read_bytes(dir / "assets" / "img1.png");
  // Turns the "G" of the signature into an "F". The size stays the same, so only the digest can
  // reveal the change.
  bytes[3] ^= 0x01;
  write_bytes(dir / "assets" / "img1.png", bytes);
  take_progress();

  for (bool stream : {true, false}) {
    auto out = call("import_categorized_project", {{"path", dir.string()}, {"streamAssets", stream}});
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value()["failures"], json::array({"校验失败: assets/img1.png"}));
    auto events = take_progress();
    // Two of the three listed files still agree, the data and the meta file. The count leaves out
    // the one that failed.
    EXPECT_EQ(events[3], (json{"checksum", 40, "已校验 2 个文件", nullptr}));
    EXPECT_EQ(events.back()[3], json::array({"校验失败: assets/img1.png"}));
    if (!stream) {
      // The damaged bytes are delivered as they are, because a failed checksum is a report and
      // does not hold back the asset.
      EXPECT_EQ(out.value()["data"]["media"], "data:image/png;base64," + b64(bytes));
    }
  }
}

TEST_F(ProjectExport, ImportStopsWithoutTheDataFile) {
  // An existing folder without the data file, a missing folder and a plain file all give the same
  // error, after the first event and nothing more.
  for (const fs::path& path : {tmp.path(), tmp / "no-such-folder", tmp / "file"}) {
    write_bytes(tmp / "file", "x");
    auto out = call("import_categorized_project", {{"path", path.string()}});
    EXPECT_EQ(out.error(), "缺少 project.data.json 文件") << path;
    EXPECT_EQ(take_progress(), (std::vector<json>{{"scan", 5, "检测项目文件", nullptr}}));
  }
  // The text is five characters long and breaks off where a value should start, so the error
  // points one past the end, at column 6.
  write_bytes(tmp / "project.data.json", "{\"a\":");
  auto out = call("import_categorized_project", {{"path", tmp.path().string()}});
  EXPECT_TRUE(out.error().starts_with("解析数据文件失败: ")) << out.error();
  EXPECT_NE(out.error().find("line 1, column 6"), std::string::npos) << out.error();
  // The byte 0xff cannot occur in UTF-8. The file is refused while being read, before the JSON
  // parser sees it.
  write_bytes(tmp / "project.data.json", "\"\xff\"");
  EXPECT_EQ(call("import_categorized_project", {{"path", tmp.path().string()}}).error(),
            "读取数据文件失败: stream did not contain valid UTF-8");
}

// The process dies of SIGXFSZ while project.data.json is being written: the previous save
// must still read back whole.
TEST_F(ProjectExport, AnExportKilledAfterTheAssetsLeavesThePreviousContainer) {
  ASSERT_TRUE(export_fixture().is_ok());
  std::map<std::string, std::string> before;
  for (const char* f : {"project.data.json", "project.meta.json", "checksums.txt"}) before[f] = read_bytes(dir / f);

  // Four megabytes against a file size limit of one. The three-byte asset fits below the limit, so
  // the export gets past the assets and dies while writing the data.
  std::string big = R"({"nodes":[],"blob":")" + std::string(4 << 20, 'x') + "\"}";
  auto killed_export = [&] {
    // EXPECT_EXIT runs this in a child process, so the limit does not reach the tests that follow.
    rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ExportRequest request{dir.string(),
                          big,
                          std::nullopt,
                          {AssetData{"fresh", "data:image/png;base64,QUJD", "image", "f"}},
                          std::nullopt};
    export_categorized_project(request, {});
    // Reached only if the export survives, and the test then fails because the child was not ended
    // by the signal. _Exit skips destructors, which keeps the child from removing the parent's
    // temporary folder.
    std::_Exit(0);
  };
  EXPECT_EXIT(killed_export(), ::testing::KilledBySignal(SIGXFSZ), "");

  for (const auto& [name, text] : before) EXPECT_EQ(read_bytes(dir / name), text) << name;
  // The asset written before the kill went into the new container, never into the old one.
  EXPECT_FALSE(fs::exists(dir / "assets" / "fresh.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "assets"), fs::directory_iterator()), 1);
  auto out = call("import_categorized_project", {{"path", dir.string()}, {"streamAssets", true}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  // An empty list means that the old checksums still fit the old files, so the container is
  // consistent and not just present.
  EXPECT_EQ(out.value()["failures"], json::array());
  EXPECT_EQ(out.value()["data"], json::parse(kPayload));
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are paths relative to the root, such as "assets/img1.png", so two states of one folder
  // compare with a plain equality. Folders are not recorded, and an empty one would go unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_bytes(e.path());
  return files;
}

TEST_F(ProjectExport, AnExportKilledAtAnyStageLeavesTheOldOrTheNewContainerWhole) {
  ASSERT_TRUE(export_fixture().is_ok());
  write_bytes(dir / "notes.txt", "the user's own file");
  const auto old = snapshot(dir);
  // Listed in the order of the export. The comparison with Swapped further down relies on the enum
  // values rising in this order.
  const ExportStage stages[] = {
      ExportStage::SiblingMade, ExportStage::OldContentLinked, ExportStage::AssetWritten, ExportStage::DataWritten,
      ExportStage::MetaWritten, ExportStage::ChecksumsWritten, ExportStage::Swapped,      ExportStage::Done};
  for (auto kill_at : stages) {
    const int n = static_cast<int>(kill_at);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ExportRequest request{dir.string(),
                            R"({"nodes":[1,2,3]})",
                            std::nullopt,
                            {AssetData{"fresh", "data:image/png;base64,QUJD", "image", "f"}},
                            std::nullopt,
                            [kill_at](ExportStage s) {
                              // SIGKILL cannot be caught, so no cleanup code runs and the disk
                              // stays as the stage left it.
                              if (s == kill_at) ::kill(::getpid(), SIGKILL);
                            }};
      export_categorized_project(request, {});
      // If the hook is not called for this stage, the child ends normally and the signal check in
      // the parent fails. A stage that is no longer reported therefore cannot pass unnoticed.
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;

    auto now = snapshot(dir);
    // Before the swap the folder must equal the earlier snapshot in names and bytes, including the
    // user's own file. From the swap on, the new content has to be there.
    if (kill_at < ExportStage::Swapped) {
      EXPECT_EQ(now, old) << "stage " << n;
    } else {
      // Swapped: the new container whole, the user's file carried over.
      EXPECT_EQ(now.at("assets/fresh.png"), "ABC") << n;
      EXPECT_EQ(now.at("notes.txt"), "the user's own file") << n;
      EXPECT_EQ(json::parse(now.at("project.data.json")), json::parse(R"({"nodes":[1,2,3]})")) << n;
    }
    auto out = call("import_categorized_project", {{"path", dir.string()}});
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value()["failures"], json::array()) << n;
    take_progress();
    // An export keeps the assets it finds, so the new one is deleted by hand before the old
    // content is exported again. The creation time in the meta file may differ from the snapshot
    // afterwards, which does no harm because the remaining stage is not compared with it.
    if (kill_at >= ExportStage::Swapped) {
      // Back to the old content for the next stage.
      fs::remove(dir / "assets" / "fresh.png");
      ASSERT_TRUE(export_fixture().is_ok());
      take_progress();
    }
  }
  // The next export clears what the killed runs left beside the folder.
  ASSERT_TRUE(export_fixture().is_ok());
  // Killed runs leave their half-built folder as a hidden sibling of "first", so the search goes
  // through the parent folder and not the container.
  for (const auto& e : fs::directory_iterator(dir.parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".first.export-")) << e.path();
}

TEST_F(ProjectExport, ReExportKeepsEarlierAssetsAndCountsOnlyThisRun) {
  ASSERT_TRUE(export_fixture().is_ok());
  auto out = call("export_categorized_project",
                  export_args(dir, "[1]",
                              {inline_asset("img2", "data:video/webm;base64,QUJD", "video"),
                               inline_asset("img2", "data:video/webm;base64,REVG", "video")}));
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["meta"]["asset_count"], 2);  // one id given twice counts twice
  EXPECT_EQ(out.value()["meta"]["node_count"], 0);   // the data is an array
  EXPECT_EQ(read_bytes(dir / "assets" / "img2.webm"), "DEF");
  auto sums = read_bytes(dir / "checksums.txt");
  // The checksum list covers what is in the folder, including img1.png from the earlier export,
  // while asset_count covers this run alone.
  EXPECT_NE(sums.find("assets/img1.png "), std::string::npos);
  EXPECT_NE(sums.find("assets/img2.webm "), std::string::npos);
}

TEST_F(ProjectExport, StoppingErrorsAndPerAssetFailures) {
  // No payload at all: nothing is sent and nothing is made.
  auto out = call("export_categorized_project",
                  {{"path", dir.string()}, {"payloadJson", ""}, {"assets", json::array()}});
  // An empty payload text counts as absent. The check comes before the first event and before a
  // folder is made.
  EXPECT_EQ(out.error(), "缺少 payload_json 或 payload_json_path");
  EXPECT_TRUE(take_progress().empty());
  EXPECT_FALSE(fs::exists(dir));

  // A file where the folder should be.
  write_bytes(tmp / "taken", "x");
  out = call("export_categorized_project", export_args(tmp / "taken", "{}", json::array()));
  EXPECT_TRUE(out.error().starts_with("创建导出目录失败: ")) << out.error();
  // The single event is the opening one, sent before the folder is created.
  EXPECT_EQ(take_progress().size(), 1u);

  // Invalid JSON stops after the assets were written, and the container stays as it was.
  out = call(
      "export_categorized_project",
      export_args(dir, "{nope",
                  {inline_asset("a", "https://example.invalid/a.png"), inline_asset("b", "data:image/png"),
                   inline_asset("c", "data:image/png;base64,QQ"), inline_asset("d", "data:image/png;base64,QQ=="),
                   inline_asset("e.f", "data:image/png;base64,QQ=="),
                   inline_asset(std::string("g\0h", 3), "data:image/png;base64,QQ==")}));
  // Of the six assets only "d" can be stored: "a" is not a data URL, "b" has no comma, "c" lacks
  // its padding, and the last two ids contain a dot and a NUL.
  EXPECT_TRUE(out.error().starts_with("JSON 解析失败: ")) << out.error();
  // The event below reports one saved asset, yet the file is not in the container. It went into
  // the new folder, which did not take the place of the old one.
  EXPECT_FALSE(fs::exists(dir / "assets" / "d.png"));
  auto events = take_progress();
  // Two asset events and the one for writing the data follow the opening event. The parse error
  // comes right after the last of them.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], (json{"assets", 40, "已保存 1 个资源文件", nullptr}));

  // The same assets with valid data: their failure texts, in order.
  out = call(
      "export_categorized_project",
      export_args(dir, "{}",
                  {inline_asset("a", "https://example.invalid/a.png"), inline_asset("b", "data:image/png"),
                   inline_asset("c", "data:image/png;base64,QQ"), inline_asset("d", "data:image/png;base64,QQ=="),
                   inline_asset("e.f", "data:image/png;base64,QQ=="),
                   inline_asset(std::string("g\0h", 3), "data:image/png;base64,QQ==")}));
  ASSERT_TRUE(out.is_ok()) << out.error();
  // The failures keep the order of the assets. The id with the NUL is reported in full, so its
  // text needs the explicit length here too.
  EXPECT_EQ(out.value()["failures"],
            json::array({"无效的资源数据: a", "无效的 data URL 格式: b", "Base64 解码失败 c: Invalid padding",
                         "无效的资源数据: e.f", "无效的资源数据: " + std::string("g\0h", 3)}));
}

TEST_F(ProjectExport, PayloadFileIsReadAndOnlyAHandedOutOneIsDeleted) {
  ExportTempEntry handed_out("wqx_export_");
  // Adding ".json" gives a file name of the handed-out kind in the right folder. The entry's
  // destructor removes just the path without this ending, so the test deletes the file itself.
  fs::path ours = handed_out.path.string() + ".json";
  fs::path foreign = tmp / "wqx_export_1.json";  // right name, wrong folder
  struct Case {
    json payload_json;
    fs::path file;
    bool deleted;
    std::uint64_t nodes;
  };
  // An empty or null payload text makes the export read the file, which has two nodes. A given
  // text wins, here with one node, and the file is then neither read nor deleted. Deletion needs
  // both a file that was used and a path in the export temp folder.
  for (const auto& c :
       {Case{"", ours, true, 2}, Case{nullptr, foreign, false, 2}, Case{"{\"nodes\":[1]}", ours, false, 1}}) {
    // Written anew in each round, as the first round's export deletes it.
    write_bytes(c.file, R"({"nodes":[1,2]})");
    auto out = call("export_categorized_project", {{"path", dir.string()},
                                                   {"payloadJson", c.payload_json},
                                                   {"payloadJsonPath", c.file.string()},
                                                   {"assets", json::array()}});
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value()["meta"]["node_count"], c.nodes);
    EXPECT_EQ(fs::exists(c.file), !c.deleted) << c.file;
    // Clears what the third round leaves behind. Removing a file that is already gone is not an
    // error.
    fs::remove(ours);
  }
  EXPECT_TRUE(
      call("export_categorized_project",
           {{"path", dir.string()}, {"payloadJsonPath", (tmp / "missing.json").string()}, {"assets", json::array()}})
          .error()
          .starts_with("读取 payload 文件失败: No such file or directory (os error 2)"));
}

TEST_F(ProjectExport, FileAssetsAreCopiedAndOnlyExportTempFilesDeleted) {
  ExportTempEntry temp("wqx_export_assets_");
  fs::create_directories(temp.path);
  write_bytes(temp.path / "a", "video bytes");
  write_bytes(temp.path / "b", "audio bytes");
  write_bytes(temp.path / "c", kPng);
  write_bytes(temp.path / "d", "refused");
  write_bytes(tmp / "outside", "the user's own file");
  fs::create_symlink(tmp / "outside", temp.path / "link");
  // Describes an asset by the path of a file instead of inline data.
  auto ref = [](const std::string& id, const fs::path& p, const std::string& type) {
    return json{{"id", id}, {"path", p.string()}, {"assetType", type}, {"filename", "f"}};
  };
  // Once assetFileRefs is given, the inline assets are ignored. Seven references test the rules:
  // three handed-out files, an id with a dot, a missing file, a file outside the temp folder and a
  // link inside it.
  auto out = call(
      "export_categorized_project",
      {{"path", dir.string()},
       {"payloadJson", "{}"},
       {"assets", {inline_asset("ignored", "data:image/png;base64,QQ==")}},
       {"assetFileRefs",
        {ref("a", temp.path / "a", "video"), ref("b", temp.path / "b", "audio"), ref("c", temp.path / "c", "image"),
         ref("x.y", temp.path / "d", "image"), ref("m", temp.path / "missing", "image"),
         ref("o", tmp / "outside", "poster"), ref("l", temp.path / "link", "thumbnail")}}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["failures"], json::array({"无效的资源数据: x.y", "临时资源文件不存在: m"}));
  // Five of seven: the refused id and the missing file do not count, whereas the outside file and
  // the link do.
  EXPECT_EQ(out.value()["meta"]["asset_count"], 5);
  EXPECT_EQ(read_bytes(dir / "assets" / "a.mp4"), "video bytes");
  EXPECT_EQ(read_bytes(dir / "assets" / "b.mp3"), "audio bytes");
  // The extension follows the asset type alone, so an image becomes .jpg although the bytes begin
  // with a PNG signature.
  EXPECT_EQ(read_bytes(dir / "assets" / "c.jpg"), kPng);
  EXPECT_EQ(read_bytes(dir / "assets" / "o.jpg"), "the user's own file");
  // The copy is made from the link's target, but neither the link nor the target is deleted
  // afterwards.
  EXPECT_EQ(read_bytes(dir / "assets" / "l.jpg"), "the user's own file");
  EXPECT_FALSE(fs::exists(dir / "assets" / "ignored.png"));
  // Handed-out files are gone; a refused source, the user's file and a link stay.
  EXPECT_FALSE(fs::exists(temp.path / "a"));
  EXPECT_FALSE(fs::exists(temp.path / "c"));
  EXPECT_TRUE(fs::exists(temp.path / "d"));
  EXPECT_TRUE(fs::exists(tmp / "outside"));
  EXPECT_TRUE(fs::is_symlink(temp.path / "link"));
  EXPECT_TRUE(fs::exists(temp.path));

  take_progress();
  // An empty reference list still counts as given, so the inline asset is ignored and nothing is
  // saved.
  auto empty = call("export_categorized_project", {{"path", (tmp / "second").string()},
                                                   {"payloadJson", "{}"},
                                                   {"assets", {inline_asset("i", "data:image/png;base64,QQ==")}},
                                                   {"assetFileRefs", json::array()}});
  ASSERT_TRUE(empty.is_ok()) << empty.error();
  EXPECT_EQ(empty.value()["meta"]["asset_count"], 0);
  EXPECT_EQ(take_progress()[2], (json{"assets", 40, "已保存 0 个资源文件", nullptr}));
}

TEST_F(ProjectExport, PlantedLinksAreNeverWrittenThrough) {
  fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  write_bytes(outside / "data.json", "precious");

  fs::create_directories(dir);
  // Two links lead out of the container, one in place of the data file and one in place of the
  // assets folder. The second stops the export, and the count of one shows that nothing was added
  // behind it.
  fs::create_symlink(outside / "data.json", dir / "project.data.json");
  fs::create_directory_symlink(outside, dir / "assets");
  auto out = call("export_categorized_project",
                  export_args(dir, "{}", {inline_asset("a", "data:image/png;base64,QQ==")}));
  EXPECT_EQ(out.error(), "创建资源目录失败: Not a directory (os error 20)");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

  // Removes the link itself and not the folder it points to.
  fs::remove(dir / "assets");
  out = call("export_categorized_project", export_args(dir, "{}", {inline_asset("a", "data:image/png;base64,QQ==")}));
  ASSERT_TRUE(out.is_ok()) << out.error();
  // The link is replaced by a regular file. Writing through it would have changed the file
  // outside, which must keep its text.
  EXPECT_FALSE(fs::is_symlink(dir / "project.data.json"));
  EXPECT_EQ(read_bytes(dir / "project.data.json"), "{}");
  EXPECT_EQ(read_bytes(outside / "data.json"), "precious");
}

TEST_F(ProjectExport, OneHundredMegabytesOfInlineBase64) {
  // Base64 turns three bytes into four characters, so 75 MiB of data make 100 MiB of text.
  std::string bytes(75 << 20, '\0');
  // Multiplying the index spreads the values, so a lost, repeated or moved block would show. A
  // constant fill would hide it.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto out = call("export_categorized_project",
                  export_args(dir, "{}", {inline_asset("big", "data:video/mp4;base64," + b64(bytes), "video")}));
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(fs::file_size(dir / "assets" / "big.mp4"), bytes.size());
  // A plain truth check, because EXPECT_EQ would print both 75 MiB strings if they differed.
  EXPECT_TRUE(read_bytes(dir / "assets" / "big.mp4") == bytes);
  EXPECT_NE(read_bytes(dir / "checksums.txt").find("assets/big.mp4 " + sha256sum_of(dir / "assets" / "big.mp4")),
            std::string::npos);
}

// A hand-made container: the checksum list is read as names, not paths.
TEST_F(ProjectExport, ChecksumLinesAreNamesWithTheDigestLast) {
  write_bytes(dir / "project.data.json", "{}");
  write_bytes(dir / "assets" / "my file.png", "blank in the name");
  write_bytes(dir / "assets" / "ok.png", "ok");
  write_bytes(tmp / "projects" / "outside.txt", "outside");
  fs::create_symlink(tmp / "projects" / "outside.txt", dir / "assets" / "link.png");
  fs::create_directories(dir / "assets" / "sub");
  auto sum = [](const fs::path& p) { return sha256sum_of(p); };
  // The digest is right except for its case. The comparison is exact, so this line has to be
  // reported as a mismatch.
  std::string upper = sum(dir / "assets" / "ok.png");
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  // The last field is the digest and the rest is the name, which lets a name contain blanks. Tabs,
  // repeated blanks and a carriage return are accepted, and lines without two fields are skipped.
  // Names that leave the folder, pass through "..", are absolute or lead to a link or folder are
  // reported as missing even where the digest is right.
  write_bytes(dir / "checksums.txt",
              "project.data.json\t" + sum(dir / "project.data.json") + "\r\n" +             //
                  "assets/my file.png   " + sum(dir / "assets" / "my file.png") + "\n" +    //
                  "assets/ok.png " + upper + "\n" +                                         //
                  "../outside.txt " + sum(tmp / "projects" / "outside.txt") + "\n" +        //
                  "assets/link.png " + sum(tmp / "projects" / "outside.txt") + "\n" +       //
                  "/etc/hostname 00\n" +                                                    //
                  "assets/../project.data.json " + sum(dir / "project.data.json") + "\n" +  //
                  "assets/sub 00\n" +                                                       //
                  "lonely\n\n   \n");
  auto out = call("import_categorized_project", {{"path", dir.string()}, {"streamAssets", true}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["failures"],
            json::array({"校验失败: assets/ok.png", "缺失文件: ../outside.txt", "缺失文件: assets/link.png",
                         "缺失文件: /etc/hostname", "缺失文件: assets/../project.data.json", "缺失文件: assets/sub"}));
  std::set<std::string> listed;
  // Collected in a set because the order of a folder listing is unspecified. The link and the
  // subfolder do not appear among the assets.
  for (const auto& f : out.value()["asset_files"]) listed.insert(f["fileName"].get<std::string>());
  EXPECT_EQ(listed, (std::set<std::string>{"my file.png", "ok.png"}));
  auto events = take_progress();
  ASSERT_EQ(events.size(), 6u);  // no meta file: no event at 30
  // The two are the data file and "my file.png"; mismatched and missing entries are not counted.
  EXPECT_EQ(events[2], (json{"checksum", 40, "已校验 2 个文件", nullptr}));
  EXPECT_EQ(events[5][3], out.value()["failures"]);
}

TEST_F(ProjectExport, InlineImportReplacesReferencesByValueOnly) {
  // A reference is replaced where it is a whole string value, at whatever depth, but not as a
  // member name. The id is the file name up to its dot and is compared with case, so "@asset:ABC"
  // and "@asset:abc.png" stay as they are. The bare "@asset:" has an empty id and finds
  // ".DS_Store", where nothing stands before the dot.
  write_bytes(dir / "project.data.json",
              R"({"a":[{"b":["@asset:abc"]}],"@asset:abc":"k","c":"@asset:ABC","d":"@asset:","e":"@asset:abc.png",)"
              R"("f":"@asset:b","g":"@asset:photo","n":[1,true,null]})");
  write_bytes(dir / "assets" / "abc.png", "P");
  write_bytes(dir / "assets" / ".DS_Store", "x");
  write_bytes(dir / "assets" / "b", "y");
  // The upper-case extension is not recognized, so this file gets the general media type, as does
  // the one without an extension.
  write_bytes(dir / "assets" / "photo.JPG", "z");
  auto out = call("import_categorized_project", {{"path", dir.string()}, {"streamAssets", false}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["data"], json::parse(R"({"a":[{"b":["data:image/png;base64,UA=="]}],"@asset:abc":"k",)"
                                             R"("c":"@asset:ABC","d":"data:application/octet-stream;base64,eA==",)"
                                             R"("e":"@asset:abc.png","f":"data:application/octet-stream;base64,eQ==",)"
                                             R"("g":"data:application/octet-stream;base64,eg==","n":[1,true,null]})"));
  EXPECT_EQ(out.value()["assets"], json::object());
  // Index 3 is the event at 80 percent here, because this container has neither a meta nor a
  // checksum file and their events are left out.
  EXPECT_EQ(take_progress()[3], (json{"assets", 80, "已加载 4 个资源文件", nullptr}));
}

TEST(ProjectContainer, ExtensionTables) {
  struct Inline {
    const char* type;
    const char* data;
    const char* ext;
  };
  // Thumbnails and keyframes become jpg whatever their data says. Otherwise the media type
  // decides, and if it is unknown the asset type does: image gives jpg, video-clip gives mp4 and
  // audio gives bin. Both comparisons respect case, so "Image" with "image/PNG" ends at bin.
  for (const auto& c :
       {Inline{"thumbnail", "data:image/png;base64,", "jpg"}, Inline{"keyframe", "data:video/mp4,", "jpg"},
        Inline{"image", "data:image/png;x=y;base64,", "png"}, Inline{"x", "data:image/gif,", "gif"},
        Inline{"x", "data:image/webp,", "webp"}, Inline{"video", "data:video/quicktime;base64,", "mov"},
        Inline{"video", "data:video/x-msvideo,", "avi"}, Inline{"video", "data:video/x-matroska,", "mkv"},
        Inline{"audio", "data:audio/mpeg;base64,", "bin"}, Inline{"image", "data:image/svg+xml,", "jpg"},
        Inline{"video-clip", "data:application/x,", "mp4"}, Inline{"Image", "data:image/PNG,", "bin"}})
    EXPECT_EQ(inline_asset_extension(c.type, c.data), c.ext) << c.type << " " << c.data;
  // Without a data URL there is only the asset type to go by. Case counts here too, so "Video"
  // misses the mp4 entry and gets jpg.
  for (auto [type, ext] : std::initializer_list<std::pair<const char*, const char*>>{{"preview", "jpg"},
                                                                                     {"frame", "jpg"},
                                                                                     {"video", "mp4"},
                                                                                     {"audio", "mp3"},
                                                                                     {"image", "jpg"},
                                                                                     {"Video", "jpg"}})
    EXPECT_EQ(file_asset_extension(type), ext) << type;
  EXPECT_EQ(container_media_type("a.mkv"), "video/x-matroska");
  EXPECT_EQ(container_media_type("a.jpeg"), "image/jpeg");
  // The upper-case extension falls back to the general type, unlike its lower-case spelling.
  EXPECT_EQ(container_media_type("a.JPG"), "application/octet-stream");
}

TEST(ProjectContainer, CreatedAtCarriesOnlyTheFractionItNeeds) {
  using namespace std::chrono;
  // A time without a fraction, to which the checks below add milliseconds, microseconds and
  // nanoseconds. The text grows in steps of three digits and drops the fraction when it is zero.
  sys_seconds whole = sys_days{2025y / 3 / 1} + 8h + 15min + 30s;
  EXPECT_EQ(container::created_at_text(whole), "2025-03-01T08:15:30+00:00");
  EXPECT_EQ(container::created_at_text(whole + 123ms), "2025-03-01T08:15:30.123+00:00");
  EXPECT_EQ(container::created_at_text(whole + 123456us), "2025-03-01T08:15:30.123456+00:00");
  EXPECT_EQ(container::created_at_text(whole + 123456789ns), "2025-03-01T08:15:30.123456789+00:00");
}

TEST(ProjectContainer, ReaderRefusesNestingPastItsLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The deepest nesting that is accepted, one level below the limit.
  EXPECT_TRUE(container::parse_json(nested(127)));
  auto deep = container::parse_json(nested(100000));
  ASSERT_FALSE(deep);
  // The error names column 128, the first bracket past the limit. Parsing stops there, so the
  // recursion does not follow the remaining brackets and use up the stack.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(container::parse_json(R"(["[[[[", "\"[["])"));  // brackets inside strings do not count
}

}  // namespace corvalendix
