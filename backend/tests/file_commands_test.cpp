/*
 * Runs the commands that write base64 and chunked text, open a folder and hand out export paths,
 * then looks at the real disk to see what they left. The writing commands take a PathGuard, which
 * turns a path into a location or a refusal; tests pass kAllowAll unless the refusal is the point.
 * Failures are compared as text, so message prefixes and system causes are part of the contract.
 * TempDir gives a test its own folder, and ExportNames adds redirected environment variables,
 * which belong to the whole process and must be put back afterwards.
 */
#include "commands/file_commands.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/dispatcher.hpp"
#include "shell/fs_scope.hpp"
#include "test_app.hpp"

namespace corvalendix {

namespace {

namespace fs = std::filesystem;
using shell::json;
using shell::Outcome;

using Located = Result<shell::BeneathPath>;
// Adds no refusal of its own, so a failure in a test that uses it comes from decoding or from the
// file system.
const PathGuard kAllowAll = [](const std::string& p) { return Located(shell::whole_path(p)); };

// A file that cannot be opened reads as an empty string, so tests that expect absence ask
// fs::exists instead.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line of a test runs. An existing file is replaced, but a missing parent folder is not made.
void put_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends. Four bytes give 4 * (6 / 3) + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off: 9 becomes 8, and for empty input
  // 1 becomes 0.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes in each run and a
// failing case can be repeated. The cast keeps the low eight bits of a number.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A private folder per test.
struct TempDir : ::testing::Test {
  fs::path root;
  // mkdtemp replaces the six X characters in place, which is why the template is a writable string
  // and holds the final name afterwards. A failed assertion here skips the test body, but gtest
  // still runs TearDown.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv_file_cmd_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }
  // Joins without normalizing, so a \"..\" in rel reaches the command as written; the traversal
  // check through the dispatcher relies on that.
  std::string at(const std::string& rel) const { return (root / rel).string(); }
};

// ---- base64 writes ---------------------------------------------------------------------

struct DecodeCase {
  // Becomes the end of the gtest name, so it must be unique within the suite and hold just ASCII
  // letters, digits and underscores.
  const char* name;
  std::string data;
  std::string bytes;
};

class Base64Writes : public TempDir, public ::testing::WithParamInterface<DecodeCase> {};

// Writes one payload twice, bare and behind a data URL header, and expects the same bytes. The
// header says image/png while the target ends in .bin, so the media type has no say in what is
// written.
TEST_P(Base64Writes, DataUrlAndBareTextWriteTheSameBytes) {
  const auto& c = GetParam();
  ASSERT_TRUE(write_base64_to_file(at("bare.bin"), c.data, kAllowAll).is_ok());
  ASSERT_TRUE(write_base64_to_file(at("url.bin"), "data:image/png;base64," + c.data, kAllowAll).is_ok());
  EXPECT_EQ(read_file(at("bare.bin")), c.bytes);
  EXPECT_EQ(read_file(at("url.bin")), c.bytes);
}

// Sizes around the decoder's 64 KiB pieces, with every padding length.
const std::string kLarge0 = random_bytes(3 * 70000, 1), kLarge1 = random_bytes(3 * 70000 + 1, 2),
                  kLarge2 = random_bytes(3 * 21846 + 2, 3);

// The binary case gives its length explicitly because a plain literal would end at its first zero
// byte. The large cases cover the three remainders: 210000 bytes need no padding, 210001 leave one
// byte over and take two signs, 65540 leave two over and take one.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Writes,
                         ::testing::Values(DecodeCase{"text", "SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
                                           DecodeCase{"one_pad", "QUI=", "AB"}, DecodeCase{"no_pad", "QUJD", "ABC"},
                                           DecodeCase{"binary", "AP8A/w==", std::string("\0\xff\0\xff", 4)},
                                           DecodeCase{"empty", "", ""},
                                           DecodeCase{"large_no_pad", encode(kLarge0), kLarge0},
                                           DecodeCase{"large_two_pad", encode(kLarge1), kLarge1},
                                           DecodeCase{"large_one_pad_at_piece_end", encode(kLarge2), kLarge2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string data;
  // Offsets count from the start of the payload, not of a data URL: the missing_pad case has a
  // header and still reports length 2.
  std::string cause;  // a part of the decoder's description
};

class Base64Refusals : public TempDir, public ::testing::WithParamInterface<BadCase> {};

// The target lies in a folder that does not exist yet, so its absence afterwards shows that bad
// data leaves not even the folder chain behind. This holds for errors deep in the text too, such
// as the one at offset 70001.
TEST_P(Base64Refusals, NothingIsWrittenNorCreated) {
  const auto& c = GetParam();
  auto out = write_base64_to_file(at("sub/f.bin"), c.data, kAllowAll);
  ASSERT_FALSE(out.is_ok());
  EXPECT_TRUE(out.error().starts_with("Base64 解码失败: ")) << out.error();
  EXPECT_NE(out.error().find(c.cause), std::string::npos) << out.error();
  EXPECT_FALSE(fs::exists(at("sub")));
}

std::string with_char_at(std::size_t at, char c) {
  std::string s = encode(random_bytes(90000, 4));  // 120000 characters: two decoder pieces
  // Overwrites one character and keeps the length at a multiple of four, so the refusal must come
  // from the character and not from the length. The offset must be below 120000.
  s[at] = c;
  return s;
}

// Trailing bits are those a shortened last group carries but no byte uses. In \"QR==\" R is 17,
// binary 010001: its top two bits finish the byte 'A' and the lower four must be zero, but are
// 0001. In \"QUN=\" N is 13, binary 001101, and its lower two bits are 01. The blank and line
// break cases have lengths of four or eight, so they would pass a check of the length alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Refusals,
    ::testing::Values(BadCase{"bad_char", "QU!D", "invalid character '!' at offset 2"},
                      BadCase{"url_alphabet", "QU-_", "invalid character '-' at offset 2"},
                      BadCase{"missing_pad", "data:image/png;base64,QQ", "invalid length 2"},
                      BadCase{"pad_inside", "QU=DQUJD", "invalid padding at offset 2"},
                      BadCase{"three_pads", "Q===", "invalid padding at offset 1"},
                      BadCase{"bits_after_one_byte", "QR==", "invalid trailing bits at offset 1"},
                      BadCase{"bits_after_two_bytes", "QUJDQUN=", "invalid trailing bits at offset 6"},
                      BadCase{"line_break", "QUJD\nQUI", "invalid character 0x0A at offset 4"},
                      BadCase{"leading_blank", " QUI", "invalid character 0x20 at offset 0"},
                      BadCase{"trailing_blank", "QUJDQUI ", "invalid character 0x20 at offset 7"},
                      BadCase{"bad_char_in_later_piece", with_char_at(70001, '*'), "'*' at offset 70001"},
                      BadCase{"pad_in_later_piece", with_char_at(100000, '='), "invalid padding at offset 100000"},
                      BadCase{"blank_opening_later_piece", with_char_at(65536, ' '), "0x20 at offset 65536"}),
    [](const auto& info) { return std::string(info.param.name); });

using Base64File = TempDir;

// The second payload is shorter than the first, so leftover bytes would show: without a cut the
// file would read \"XYCDEF\".
TEST_F(Base64File, CreatesTheFolderChainAndReplacesContents) {
  auto path = at("a/b/c/f.bin");
  ASSERT_TRUE(write_base64_to_file(path, "QUJDREVG", kAllowAll).is_ok());
  EXPECT_EQ(read_file(path), "ABCDEF");
  ASSERT_TRUE(write_base64_to_file(path, "WFk=", kAllowAll).is_ok());
  EXPECT_EQ(read_file(path), "XY");
}

// A plain file in the middle of the path stops the folder step, while a folder standing at the
// target itself gets past that step and stops the write.
TEST_F(Base64File, FolderAndWriteFailuresNameTheirStep) {
  put_file(at("plain"), "x");
  auto out = write_base64_to_file(at("plain/sub/f.bin"), "QUJD", kAllowAll);
  EXPECT_TRUE(out.error().starts_with("创建目录失败: ")) << out.error();
  fs::create_directory(at("dir"));
  out = write_base64_to_file(at("dir"), "QUJD", kAllowAll);
  EXPECT_EQ(out.error(), "写入文件失败: Is a directory");
}

// ---- batch -----------------------------------------------------------------------------

using Batch = TempDir;

// Items are handled in order with no rollback: the first two files stay, the third is not created
// and the fourth is not reached. The second item also shows that missing folders are made and that
// data URLs are accepted here. Unlike the single write, the message names the path, since the
// caller could not tell which item failed.
TEST_F(Batch, StopsAtTheFirstBadItemKeepingTheEarlierFiles) {
  std::vector<std::string> paths = {at("1.bin"), at("deep/2.bin"), at("3.bin"), at("4.bin")};
  std::vector<Base64FileRef> items = {{paths[0], "QUJD"},
                                      {paths[1], "data:application/octet-stream;base64,REVG"},
                                      {paths[2], "R0g*"},
                                      {paths[3], "SUpL"}};
  auto out = write_base64_to_files_batch(items, kAllowAll);
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "Base64 解码失败 " + paths[2] + ": invalid character '*' at offset 3");
  EXPECT_EQ(read_file(paths[0]), "ABC");
  EXPECT_EQ(read_file(paths[1]), "DEF");
  EXPECT_FALSE(fs::exists(paths[2]));
  EXPECT_FALSE(fs::exists(paths[3]));
}

// Here the batch differs from the single write, which answers with its folder message: the folder
// error is passed over and the write then fails with the system's cause. An empty batch is a
// success.
TEST_F(Batch, AFolderThatCannotBeMadeIsReportedByTheWrite) {
  put_file(at("plain"), "x");
  std::string ok = at("ok.bin"), bad = at("plain/f.bin");
  std::vector<Base64FileRef> items = {{ok, "QUJD"}, {bad, "QUJD"}};
  EXPECT_EQ(write_base64_to_files_batch(items, kAllowAll).error(), "写入文件失败 " + bad + ": Not a directory");
  EXPECT_EQ(read_file(ok), "ABC");
  EXPECT_TRUE(write_base64_to_files_batch({}, kAllowAll).is_ok());
}

// ---- chunked text ----------------------------------------------------------------------

using Chunked = TempDir;

TEST_F(Chunked, WritesChunksBackToBackAndCutsAnOlderFile) {
  auto path = at("out.json");
  put_file(path, std::string(10000, 'z'));
  // More chunks than one vectored write takes, empty ones among them.
  std::vector<std::string> owned;
  std::string expected;
  // Indexes divisible by seven give empty chunks, the first one included. The others begin with a
  // three-byte UTF-8 character, so chunk 1 is five bytes long, and a count of characters in place
  // of bytes would show.
  for (int i = 0; i < 2500; ++i) {
    owned.push_back(i % 7 == 0 ? "" : "中" + std::to_string(i) + ",");
    expected += owned.back();
  }
  // Views are taken after the loop because push_back may move the strings and leave earlier views
  // dangling. The vector owned must outlive the write.
  std::vector<std::string_view> chunks(owned.begin(), owned.end());
  ASSERT_TRUE(write_file_chunked(path, chunks, kAllowAll).is_ok());
  EXPECT_EQ(read_file(path), expected);
  // No chunks at all still opens and cuts the file. This is the call that shows the cut, since the
  // joined text before it is longer than the 10000 old bytes.
  ASSERT_TRUE(write_file_chunked(path, {}, kAllowAll).is_ok());
  EXPECT_EQ(fs::file_size(path), 0u);
}

// Unlike the base64 writes, a chunked write does not make missing folders.
TEST_F(Chunked, MissingFolderFailsAndCreatesNothing) {
  std::vector<std::string_view> chunks = {"a"};
  auto out = write_file_chunked(at("missing/out.json"), chunks, kAllowAll);
  EXPECT_EQ(out.error(), "创建文件失败: No such file or directory");
  EXPECT_FALSE(fs::exists(at("missing")));
}

// Opening a device can succeed, so the refusal has to come from the kind of file. The message
// belongs to the create step, which means that no chunk was offered to the device.
TEST(ChunkedDevice, ADeviceIsNoTarget) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<std::string_view> chunks = {"abc"};
  EXPECT_EQ(write_file_chunked("/dev/full", chunks, kAllowAll).error(), "创建文件失败: not a regular file");
}

// ---- guard -----------------------------------------------------------------------------

using Guarded = TempDir;

TEST_F(Guarded, ARefusedPathAnswersTheRefusalAndWritesNothing) {
  std::vector<std::string> seen;
  const std::string refused = at("no.bin");
  // Records the paths it is asked about, so the test can check how often and in which order the
  // commands consult it, besides what they answer.
  PathGuard guard = [&](const std::string& p) -> Located {
    seen.push_back(p);
    if (p == refused) return fail(ErrorKind::Forbidden, "forbidden path: " + p);
    return shell::whole_path(p);
  };
  std::vector<std::string_view> chunks = {"x"};
  EXPECT_EQ(write_file_chunked(refused, chunks, guard).error(), "forbidden path: " + refused);
  EXPECT_EQ(write_base64_to_file(refused, "QUJD", guard).error(), "forbidden path: " + refused);
  // Refused before decoding: the refusal wins over the bad data.
  EXPECT_EQ(write_base64_to_file(refused, "!!", guard).error(), "forbidden path: " + refused);
  const std::string first = at("1.bin"), third = at("3.bin");
  std::vector<Base64FileRef> items = {{first, "QUJD"}, {refused, "QUJD"}, {third, "QUJD"}};
  EXPECT_EQ(write_base64_to_files_batch(items, guard).error(), "forbidden path: " + refused);
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(third));
  // One question per single write, and in the batch one per item as it is reached: first was asked
  // and written before refused was asked, and third was not asked at all. Checking the whole batch
  // up front would change this list.
  EXPECT_EQ(seen, (std::vector<std::string>{refused, refused, refused, first, refused}));
}

// Through the dispatcher, the managed scope decides.
TEST_F(Guarded, TheDispatcherAsksTheManagedScope) {
  auto scope = std::make_shared<shell::FsScope>();
  // The folder does not exist yet when it is allowed; the first write below creates it.
  scope->allow_dir(root / "allowed");
  shell::StateRegistry states;
  states.manage(scope);
  testing::TestApp app(std::move(states));
  // Sends a command by name with JSON arguments, as the front end would, and blocks until the
  // answer arrives. The local answer therefore outlives the call that fills it.
  auto call = [&](const std::string& name, json args) {
    testing::Answer answer;
    EXPECT_TRUE(dispatch_command(app, shell::InvokeCall{name, std::move(args), {}}, answer.responder()));
    return answer.wait();
  };

  auto inside = at("allowed/new/f.bin");
  EXPECT_TRUE(call("write_base64_to_file", {{"path", inside}, {"base64Data", "QUJD"}}).is_ok());
  EXPECT_EQ(read_file(inside), "ABC");

  auto outside = at("elsewhere/f.bin");
  EXPECT_EQ(call("write_base64_to_file", {{"path", outside}, {"base64Data", "QUJD"}}).error(),
            "forbidden path: " + outside);
  // Refused for the \"..\" itself, with the fixed traversal text in place of a message that names
  // the path.
  auto climbing = at("allowed/../f.json");
  EXPECT_EQ(call("write_file_chunked", {{"path", climbing}, {"chunks", {"a"}}}).error(), shell::kTraversalRefusal);
  // A batch item may be an object with named fields or a two-element array of path and data. The
  // first item is written before the second is refused.
  auto out = call("write_base64_to_files_batch",
                  {{"items", json::array({{{"path", at("allowed/1.bin")}, {"base64Data", "QUJD"}},
                                          json::array({outside, "QUJD"})})}});
  EXPECT_EQ(out.error(), "forbidden path: " + outside);
  EXPECT_TRUE(fs::exists(at("allowed/1.bin")));
  EXPECT_FALSE(fs::exists(at("elsewhere")));
  EXPECT_FALSE(fs::exists(at("f.json")));
}

// ---- folder opener ---------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::string path;    // "{root}" stands for the test's folder
  std::string answer;  // "" for success
  std::string opened;  // what the opener receives
};

class OpenFolder : public TempDir, public ::testing::WithParamInterface<OpenCase> {};

// Each search starts again from the front, so root must not contain \"{root}\" itself, or the loop
// would not end.
std::string fill(std::string s, const std::string& root) {
  for (auto at = s.find("{root}"); at != std::string::npos; at = s.find("{root}")) s.replace(at, 6, root);
  return s;
}

TEST_P(OpenFolder, TrimsChecksAndOpensTheFolder) {
  const auto& c = GetParam();
  fs::create_directory(root / "dir");
  put_file(root / "dir" / "file.txt", "x");
  // Stands in for the desktop, so no window opens. A success must call the opener exactly once,
  // and a refusal must not call it.
  std::vector<std::string> opened;
  auto out = open_folder_in_explorer(fill(c.path, root.string()), [&](const std::string& folder) {
    opened.push_back(folder);
    return Result<void>();
  });
  if (c.answer.empty()) {
    EXPECT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(opened, std::vector<std::string>{fill(c.opened, root.string())});
  } else {
    EXPECT_EQ(out.error(), fill(c.answer, root.string()));
    EXPECT_TRUE(opened.empty());
  }
}

// Trimming covers the ideographic space U+3000 and the no-break space U+00A0 as well as ASCII
// blanks, and a path of nothing else counts as empty. A file leads to its parent folder. Errors
// name the trimmed path, as the missing case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFolder,
    ::testing::Values(OpenCase{"empty", "", "路径不能为空", ""}, OpenCase{"blanks", " \t\n ", "路径不能为空", ""},
                      OpenCase{"ideographic_blanks", "\u3000 \u00A0", "路径不能为空", ""},
                      OpenCase{"padded_folder", "  {root}/dir\t", "", "{root}/dir"},
                      OpenCase{"wide_padded_folder", "\u3000{root}/dir\u3000", "", "{root}/dir"},
                      OpenCase{"file_opens_its_folder", " {root}/dir/file.txt ", "", "{root}/dir"},
                      OpenCase{"missing", " {root}/nope ", "目录不存在: {root}/nope", ""},
                      OpenCase{"below_a_file", "{root}/dir/file.txt/x", "目录不存在: {root}/dir/file.txt/x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempDir, AnOpenerFailureIsReported) {
  auto out = open_folder_in_explorer(
      root.string(), [](const std::string&) -> Result<void> { return fail(ErrorKind::Io, "no handler"); });
  EXPECT_EQ(out.error(), "无法打开文件夹: no handler");
  // The desktop opener refuses what is not an absolute path before launching anything.
  auto opened = default_folder_opener()("relative/dir");
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().message.empty());
}

// ---- export names ----------------------------------------------------------------------

// Points the system temporary folder and the user's cache folder into the test's folder.
struct ExportNames : TempDir {
  // Values from before the first change; an empty optional means that the variable was not set.
  std::map<std::string, std::optional<std::string>> saved;
  fs::path cache;
  void SetUp() override {
    // Must come first: the base fixture finds the system's temporary folder through TMPDIR, which
    // is redirected into root just below.
    TempDir::SetUp();
    // Named but not created, so a test can plant something there or let the command make it.
    cache = root / "cache";
    set("TMPDIR", root.string());
    set("XDG_CACHE_HOME", cache.string());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      // A variable that was unset must be removed again, because an empty value is not the same as
      // none.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    TempDir::TearDown();
  }
  void set(const std::string& name, const std::string& value) {
    // Keeps the oldest value when a name is set twice, as in the test with the unusable folder.
    // The old text is copied before setenv, which may invalidate the pointer from getenv.
    if (!saved.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  static long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  static unsigned mode_of(const std::string& p) {
    // Zeroed so that a failed lstat gives mode 0, which matches none of the expected modes. lstat
    // looks at the entry itself and does not follow a link.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(ExportNames, AreStampedFreshAndPrivateInTheUsersCache) {
  auto before = now_ms();
  auto file = get_export_temp_file_path();
  auto dir = get_export_temp_dir();
  auto again = get_export_temp_dir();
  auto after = now_ms();
  ASSERT_TRUE(file.is_ok() && dir.is_ok() && again.is_ok());

  std::smatch m;
  std::string f = file.value().get<std::string>(), d = dir.value().get<std::string>();
  ASSERT_EQ(fs::path(f).parent_path(), cache);
  // Held in a variable because the match results point into this string; the stamp is read from
  // them before name is assigned again.
  auto name = fs::path(f).filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex("wqx_export_([0-9]+)_[0-9a-f]{16}\\.json"))) << f;
  auto stamp = std::stoll(m[1]);
  // The clock readings around the calls bound the stamp, so the test needs no fixed time.
  EXPECT_TRUE(stamp >= before && stamp <= after);
  // Made at once, empty and private, so nobody can plant it first.
  EXPECT_TRUE(fs::is_regular_file(f));
  EXPECT_EQ(fs::file_size(f), 0u);
  EXPECT_EQ(mode_of(f), 0600u);

  ASSERT_EQ(fs::path(d).parent_path(), cache);
  name = fs::path(d).filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex("wqx_export_assets_([0-9]+)_[0-9a-f]{16}"))) << name;
  stamp = std::stoll(m[1]);
  EXPECT_TRUE(stamp >= before && stamp <= after);
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(mode_of(d), 0700u);
  // Two folders within one millisecond are still two folders.
  EXPECT_NE(again.value(), dir.value());
  // The fixture did not create this folder, so the commands made it, closed to group and others.
  EXPECT_EQ(mode_of(cache.string()), 0700u);
}

// Puts an unsuitable entry at the cache path and expects both commands to succeed in the temporary
// folder instead. The parent folder of a returned path tells which of the two places was used.
TEST_F(ExportNames, ACacheFolderAnotherUserCouldChangeIsPassedOver) {
  const fs::path foreign = root / "foreign";
  fs::create_directories(foreign);
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(foreign, cache); }},
      {"writable by everyone",
       [&] {
         fs::create_directories(cache);
         // Set in a separate step because the umask would trim the write bits from a newly created
         // folder.
         fs::permissions(cache, fs::perms::all);
       }},
      {"owned by another user",
       [&] {
         fs::create_directories(cache);
         fs::permissions(cache, fs::perms::owner_all);
         if (::geteuid() != 0 || ::chown(cache.c_str(), 65534, 65534) != 0) fs::remove(cache);
       }},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // For a planted link this removes the link and leaves its target alone, so foreign survives to
    // the next round.
    fs::remove_all(cache, ec);
    c.plant();
    auto dir = get_export_temp_dir();
    auto file = get_export_temp_file_path();
    ASSERT_TRUE(dir.is_ok() && file.is_ok()) << c.name;
    // The shared temporary folder takes over, with the same exclusive, private entries.
    EXPECT_EQ(fs::path(dir.value().get<std::string>()).parent_path(), root) << c.name;
    EXPECT_EQ(fs::path(file.value().get<std::string>()).parent_path(), root) << c.name;
    // Nothing may have been written through the link before the cache was passed over.
    EXPECT_TRUE(fs::is_empty(foreign)) << c.name;
  }
}

// Both places are a plain file, so neither can hold a new entry and there is nothing left to fall
// back on. The folder and file commands report this with different prefixes.
TEST_F(ExportNames, AnUnusableTemporaryFolderIsReported) {
  put_file(root / "plain", "x");
  set("XDG_CACHE_HOME", (root / "plain").string());
  set("TMPDIR", (root / "plain").string());
  auto out = get_export_temp_dir();
  ASSERT_FALSE(out.is_ok());
  EXPECT_TRUE(out.error().starts_with("创建临时目录失败: ")) << out.error();
  out = get_export_temp_file_path();
  ASSERT_FALSE(out.is_ok());
  EXPECT_TRUE(out.error().starts_with("获取临时目录失败: ")) << out.error();
}

}  // namespace

}  // namespace corvalendix
