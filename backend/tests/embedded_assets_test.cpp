/*
 * Checks embedded assets from three sides: requests answered out of a bundle linked into the test,
 * the stored table with the perfect hash behind its lookups, and the generator run as a separate
 * process. Expected bytes are read from the fixture folder while the tests run and compared with
 * what the bundle decompresses to, so the folder must still hold what the bundle was built from. A
 * request passes through decoding, a row of candidate keys, the hash lookup and decompression, and
 * the suites test these both together and singly. The generator tests each work in a fresh
 * temporary folder.
 */
#include "config/embedded_assets.hpp"

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "config/asset_hash.hpp"
#include "shell/logging.hpp"

// The argument is the prefix of the accessor: test_assets gives test_assets_bundle(), just as the
// generator tests below look for gen_bundle() under the prefix "gen".
CORVALENDIX_DECLARE_ASSET_BUNDLE(test_assets);
CORVALENDIX_DECLARE_ASSET_BUNDLE(test_empty_assets);

namespace corvalendix::config {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = CORV_TEST_FIXTURES;

// Binary mode keeps the bytes exact. A file that can't be opened reads as an empty string, not as
// an error, so a wrong path shows up as a content mismatch.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys start with "/", and joining an absolute path would replace kFixtures instead of extending
// it, so the slash is cut: "/sub/index.html" is read from "sub/index.html" in the fixture folder.
// An empty key would make substr throw.
std::string fixture(std::string_view key) { return read_file(kFixtures / fs::path(key.substr(1))); }

// ---- answering requests ----

struct ServeCase {
  const char* request;
  const char* key;  // whose bytes must come back
  const char* media_type;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its request.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

class ServeRequest : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeRequest, AnswersWithTheExpectedFile) {
  const ServeCase& c = GetParam();
  auto asset = serve_asset_request(test_assets_bundle(), c.request);
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->bytes, fixture(c.key));
  EXPECT_EQ(asset->mime_type, c.media_type);
}

// The candidates are the path itself, then with ".html", then with "/index.html", and last the
// root page. "/sub" therefore misses twice before "/sub/index.html" is found. A missing script is
// answered with the root page as text/html, since the media type follows the file found and not
// the request. A doubled slash at the end isn't folded, so "/sub//" lands on the root page.
INSTANTIATE_TEST_SUITE_P(
    Candidates, ServeRequest,
    testing::Values(
        ServeCase{"/index.html", "/index.html", "text/html"},
        ServeCase{"", "/index.html", "text/html"},
        ServeCase{"/", "/index.html", "text/html"},
        ServeCase{"/test-file-drop", "/test-file-drop.html", "text/html"},
        ServeCase{"/sub", "/sub/index.html", "text/html"},
        ServeCase{"/sub/", "/sub/index.html", "text/html"},
        ServeCase{"/sub/index", "/sub/index.html", "text/html"},
        ServeCase{"/no-such-page", "/index.html", "text/html"},
        ServeCase{"/assets/missing.js", "/index.html", "text/html"},
        ServeCase{"/sub//", "/index.html", "text/html"}));

// Query and fragment are cut before the path is matched, and so are the scheme and host of a full
// URL. Escapes decode to UTF-8 with hex digits of either case, and a path that comes unescaped
// finds the same key.
INSTANTIATE_TEST_SUITE_P(
    Decoding, ServeRequest,
    testing::Values(
        ServeCase{"/assets/flux%20bai-X.webp", "/assets/flux bai-X.webp", "image/webp"},
        ServeCase{"/assets/flux bai-X.webp", "/assets/flux bai-X.webp", "image/webp"},
        ServeCase{"/audio/README-%E6%94%BE%E7%BD%AEBGM.txt", "/audio/README-放置BGM.txt", "text/plain"},
        ServeCase{"/audio/README-%e6%94%be%e7%bd%aeBGM.txt", "/audio/README-放置BGM.txt", "text/plain"},
        ServeCase{"/audio/README-放置BGM.txt", "/audio/README-放置BGM.txt", "text/plain"},
        ServeCase{"/cinema/f11.webp?v=3#top", "/cinema/f11.webp", "image/webp"},
        ServeCase{"/test-file-drop#drop", "/test-file-drop.html", "text/html"},
        ServeCase{"/sub/?from=menu", "/sub/index.html", "text/html"},
        ServeCase{"/cinema/f-11.webp%3Fv=3", "/index.html", "text/html"},  // an encoded "?" is part of the name
        ServeCase{"corvalendix://localhost/sub/?x", "/sub/index.html", "text/html"},
        ServeCase{"corvalendix://localhost", "/index.html", "text/html"}));

// A broken escape isn't dropped or repaired: without its stray "%", "/test-file-drop.html%" would
// find that page, but the answer is the root page.
INSTANTIATE_TEST_SUITE_P(
    MalformedEscapes, ServeRequest,
    testing::Values(ServeCase{"/test-file-drop%zz", "/index.html", "text/html"},
                    ServeCase{"/test-file-drop.html%", "/index.html", "text/html"},
                    ServeCase{"/sub%2", "/index.html", "text/html"},
                    ServeCase{"/%", "/index.html", "text/html"}));

INSTANTIATE_TEST_SUITE_P(MediaTypes, ServeRequest,
                         testing::Values(ServeCase{"/assets/mod.wasm", "/assets/mod.wasm", "application/wasm"},
                                         ServeCase{"/cinema/f-11.webp", "/cinema/f-11.webp", "image/webp"}));

TEST(ServeAssetRequest, LogsEachMissWithTheNextCandidate) {
  std::ostringstream captured;
  auto logger = shell::log("app_lib");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // Just the message, so the captured text has no time or level in it and can be compared whole.
  sink->set_pattern("%v");
  const auto level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::debug);

  auto asset = serve_asset_request(test_assets_bundle(), "/nope%20here/");

  // The logger is shared and the sink writes to a local stream, so both changes are undone before
  // the first ASSERT, which would leave the function early. pop_back takes off the sink pushed
  // above because it was added last.
  logger->sinks().pop_back();
  logger->set_level(level);
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->bytes, fixture("/index.html"));
  // Four candidates give three lines, as the last one is found. The escape and the closing slash
  // are already gone in the first line.
  EXPECT_EQ(captured.str(),
            "asset /nope here not found, trying /nope here.html\n"
            "asset /nope here.html not found, trying /nope here/index.html\n"
            "asset /nope here/index.html not found, trying /index.html\n");
}

// With no entries even the last fallback, "/index.html", is missing, so a request gets no answer
// at all. The lookup has to cope with a table of zero slots.
TEST(ServeAssetRequest, EmptyBundleAnswersNothing) {
  const AssetBundle& empty = test_empty_assets_bundle();
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.blob_size, 0u);
  EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
  EXPECT_FALSE(serve_asset_request(empty, "/").has_value());
}

// ---- the stored table ----

TEST(AssetTable, IdenticalFilesShareOneStoredValue) {
  const AssetBundle& bundle = test_assets_bundle();
  const AssetEntry* dash = find_asset(bundle, "/cinema/f-11.webp");
  const AssetEntry* plain = find_asset(bundle, "/cinema/f11.webp");
  ASSERT_NE(dash, nullptr);
  ASSERT_NE(plain, nullptr);
  // Two separate entries, one per key, that point at the same stretch of the blob.
  EXPECT_NE(dash, plain);
  EXPECT_EQ(dash->offset, plain->offset);
  EXPECT_EQ(dash->compressed_size, plain->compressed_size);
  EXPECT_EQ(serve_asset_request(bundle, "/cinema/f-11.webp")->bytes,
            serve_asset_request(bundle, "/cinema/f11.webp")->bytes);

  // Every other key has its own stream, and the blob holds exactly the distinct streams.
  std::set<std::uint64_t> offsets;
  // insert reports true just for the first entry with a given offset, so a shared stream is
  // counted once. The sum equals the blob size only if there is no padding and no stream without
  // an entry.
  std::uint64_t distinct_bytes = 0;
  for (const AssetEntry& e : bundle.entries)
    if (offsets.insert(e.offset).second) distinct_bytes += e.compressed_size;
  // Eight fixture files, two of them alike, make seven streams. Adding a fixture changes these
  // numbers, and a new distinct one also changes the "7 compressed" expected in
  // DamagedCacheIsRecompressed.
  EXPECT_EQ(bundle.entries.size(), 8u);
  EXPECT_EQ(offsets.size(), 7u);
  EXPECT_EQ(distinct_bytes, bundle.blob_size);
}

TEST(AssetTable, EveryKeyDecompressesToItsFile) {
  const AssetBundle& bundle = test_assets_bundle();
  for (const AssetEntry& e : bundle.entries) {
    auto bytes = decompress_asset(bundle, e);
    ASSERT_TRUE(bytes.has_value()) << e.key;
    EXPECT_EQ(*bytes, fixture(e.key)) << e.key;
    // The size in the table is the length after decompression; compressed_size is the length in
    // the blob.
    EXPECT_EQ(bytes->size(), e.size) << e.key;
  }
}

TEST(AssetTable, LookupFindsEveryKeyAndMissesOthers) {
  const AssetBundle& bundle = test_assets_bundle();
  // Compares addresses: the lookup must return a pointer into bundle.entries, which
  // CorruptStreamFailsOnlyThatRequest uses to work out an index.
  for (const AssetEntry& e : bundle.entries) EXPECT_EQ(find_asset(bundle, e.key), &e) << e.key;
  // A perfect hash places only the keys it was built from; any other string may still land on a
  // slot. The lookup must compare the key itself, or these would return some other file's entry.
  // "/sub" misses here because the fallbacks belong to serve_asset_request.
  for (std::string_view miss : {"", "/", "index.html", "/index.htm", "/INDEX.html", "/index.html ",
                                "/cinema/f11.webp/", "/audio/README-BGM.txt", "/sub"})
    EXPECT_EQ(find_asset(bundle, miss), nullptr) << '"' << miss << '"';
}

TEST(AssetTable, CorruptStreamFailsOnlyThatRequest) {
  const AssetBundle& real = test_assets_bundle();
  const AssetEntry* page = find_asset(real, "/index.html");
  ASSERT_NE(page, nullptr);

  // The linked-in table stays untouched: broken looks at this copy, so a change made through the
  // entry reference below is seen by every call on broken. The vector must not grow after this
  // point, or both the view and the reference would dangle.
  std::vector<AssetEntry> entries(real.entries.begin(), real.entries.end());
  AssetBundle broken = real;
  broken.entries = entries;
  auto& entry = entries[static_cast<std::size_t>(page - real.entries.data())];

  entry.compressed_size = page->compressed_size - 1;  // truncated stream
  EXPECT_FALSE(decompress_asset(broken, entry).has_value());
  EXPECT_FALSE(serve_asset_request(broken, "/").has_value());
  EXPECT_TRUE(serve_asset_request(broken, "/sub/").has_value());

  // The field damaged before is put back first, so each check meets one fault at a time.
  entry.compressed_size = page->compressed_size;
  entry.size = page->size + 1;  // stream shorter than the table says
  EXPECT_FALSE(decompress_asset(broken, entry).has_value());
  entry.size = page->size - 1;  // longer
  EXPECT_FALSE(decompress_asset(broken, entry).has_value());

  entry.size = page->size;
  // The offset is one past the last byte of the blob, so any stream length greater than zero
  // reaches outside it.
  entry.offset = real.blob_size;  // outside the blob
  EXPECT_FALSE(decompress_asset(broken, entry).has_value());

  // Offset and length fit the new blob, so this gets past any range check and it's the decoder
  // that must refuse. The string has to outlive the calls, because the blob is a bare pointer into
  // it.
  const std::string garbage = "this is not a brotli stream at all";
  broken.blob = reinterpret_cast<const unsigned char*>(garbage.data());
  broken.blob_size = garbage.size();
  entry.offset = 0;
  entry.compressed_size = garbage.size();
  EXPECT_FALSE(decompress_asset(broken, entry).has_value());
}

// ---- media types ----

struct MediaCase {
  std::string_view key;
  std::string_view bytes;
  const char* expected;
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << '"' << c.key << '"'; }

class MediaType : public testing::TestWithParam<MediaCase> {};

// The leading bytes win over the extension where they are recognised: "/module.js" with a
// WebAssembly header is application/wasm. Otherwise the extension decides.
TEST_P(MediaType, FollowsSignatureThenExtension) {
  EXPECT_EQ(media_type_for(GetParam().key, GetParam().bytes), GetParam().expected);
}

using namespace std::string_view_literals;

// The sv suffix keeps the zero bytes inside the literals; as plain C strings they would end at the
// first one, and the WebAssembly header would be empty. A WebP signature needs 12 bytes, "RIFF",
// four bytes of length and "WEBP", so the 11 bytes of "/short.png" fall back to the extension.
// "/almost.txt" likewise has three of four signature bytes.
INSTANTIATE_TEST_SUITE_P(
    Signatures, MediaType,
    testing::Values(MediaCase{"/picture.bin", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
                    MediaCase{"/module.js", "\0asm\1\0\0\0"sv, "application/wasm"},
                    MediaCase{"/cinema/f4.webp", "not a picture", "image/webp"},  // extension still applies
                    MediaCase{"/sound.wav", "RIFF\x10\0\0\0WAVEfmt "sv, "audio/wav"},
                    MediaCase{"/short.png", "RIFF\x10\0\0\0WEB"sv, "image/png"},
                    MediaCase{"/almost.txt", "\0as"sv, "text/plain"}));

// The bytes here carry no known signature, so the extension alone decides, whatever its case. It
// is the part after the last dot of the last path segment, and an unknown or absent one gives
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    Extensions, MediaType,
    testing::Values(MediaCase{"/index.html", "<!doctype html>", "text/html"},
                    MediaCase{"/assets/a.js", "", "text/javascript"},
                    MediaCase{"/assets/ort.bundle.min.mjs", "", "text/javascript"},
                    MediaCase{"/assets/a.css", "", "text/css"},
                    MediaCase{"/doodle-cursor.svg", "<svg/>", "image/svg+xml"},
                    MediaCase{"/a.json", "{}", "application/json"},
                    MediaCase{"/a.jpeg", "", "image/jpeg"},
                    MediaCase{"/a.woff2", "", "font/woff2"},
                    MediaCase{"/favicon.ico", "", "image/x-icon"},
                    MediaCase{"/bgm.mp3", "", "audio/mpeg"},
                    MediaCase{"/clip.mp4", "", "video/mp4"},
                    MediaCase{"/UPPER.HTML", "", "text/html"},
                    MediaCase{"/cinema/panavision-dxl2 .webp", "", "image/webp"},
                    MediaCase{"/LICENSE", "", "application/octet-stream"},
                    MediaCase{"/v1.2/LICENSE", "", "application/octet-stream"},  // a dot in a folder name
                    MediaCase{"/archive.tar.zst", "", "application/octet-stream"}));

// ---- the perfect hash ----

TEST(PerfectHash, PlacesManyKeysInDistinctSlots) {
  std::vector<std::string> owned;
  for (int i = 0; i < 5000; ++i) owned.push_back("/cinema/picture " + std::to_string(i) + "-放置.webp");
  // The views point into the strings of owned, so they are taken after the last push_back; growth
  // would move the strings.
  std::vector<std::string_view> keys(owned.begin(), owned.end());

  auto table = build_perfect_hash(keys);
  ASSERT_TRUE(table.has_value());
  // One slot per key, with no gaps: the table is minimal as well as perfect.
  EXPECT_EQ(table->slots.size(), keys.size());
  EXPECT_EQ(table->displacements.size(), asset_bucket_count(keys.size()));
  // The candidate is the key's index in the input, so getting i back for every i proves that no
  // two keys share a slot. ASSERT stops at the first miss instead of reporting thousands.
  for (std::uint32_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(perfect_hash_candidate(keys[i], table->hash_key, table->displacements, table->slots), i) << keys[i];

  // The same keys must give the same table again, since a random start would make generated output
  // differ from run to run.
  auto again = build_perfect_hash(keys);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->hash_key, table->hash_key);
  EXPECT_EQ(again->displacements, table->displacements);
}

// The edge sizes: no keys, where the build must still succeed, one key, and a few with the empty
// string as a valid key.
TEST(PerfectHash, HandlesTinyTables) {
  for (std::vector<std::string_view> keys : {std::vector<std::string_view>{},
                                             std::vector<std::string_view>{"/index.html"},
                                             std::vector<std::string_view>{"", "/a", "/b"}}) {
    auto table = build_perfect_hash(keys);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->slots.size(), keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i)
      EXPECT_EQ(perfect_hash_candidate(keys[i], table->hash_key, table->displacements, table->slots), i);
  }
}

// ---- the generator ----

struct ToolRun {
  // The tool's exit status, or -1 if it didn't end by exiting, for instance when a signal killed
  // it.
  int exit_code;
  std::string out;
  std::string err;
};

class Generator : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs a writable string. dir_ is
    // set after it has succeeded, so TearDown can't remove a folder that this fixture didn't make.
    std::string pattern = (fs::temp_directory_path() / "embed-assets-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Paths are put in single quotes so that spaces survive the shell; a path with a single quote in
  // it would break the command. The prefix goes in bare, so a caller quotes it if needed. Every
  // run overwrites the captured output of the one before, which is why both files are read before
  // returning.
  ToolRun run_tool(const fs::path& input, const fs::path& output, const std::string& prefix = "gen") {
    const fs::path out_file = dir_ / "stdout", err_file = dir_ / "stderr";
    std::string command = "'" CORV_EMBED_ASSETS_TOOL "' '" + input.string() + "' '" + output.string() + "' " +
                          prefix + " >'" + out_file.string() + "' 2>'" + err_file.string() + "'";
    // std::system gives a wait status, not the exit code, so it has to be unpacked.
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_file), read_file(err_file)};
  }

  fs::path dir_;
};

TEST_F(Generator, MissingFolderFailsNamingIt) {
  const fs::path missing = dir_ / "no such dist";
  ToolRun r = run_tool(missing, dir_ / "out");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(missing.string()), std::string::npos) << r.err;
  // A failed run must not leave a table behind that a build could pick up.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "gen_table.cpp"));
}

TEST_F(Generator, FileInsteadOfFolderFails) {
  const fs::path file = dir_ / "dist";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool starts.
  std::ofstream(file) << "x";
  ToolRun r = run_tool(file, dir_ / "out");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
}

// The prefix becomes part of C++ names such as gen_bundle(), and a hyphen can't stand in one.
TEST_F(Generator, RejectsPrefixThatIsNoSymbol) {
  ToolRun r = run_tool(kFixtures, dir_ / "out", "'ui-assets'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("ui-assets"), std::string::npos) << r.err;
}

// An empty folder is no error: all three outputs are still written, with a blob of zero bytes.
TEST_F(Generator, EmptyFolderGivesEmptyBundle) {
  fs::create_directories(dir_ / "empty");
  ToolRun r = run_tool(dir_ / "empty", dir_ / "out");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_ / "out" / "gen_blob.bin"), 0u);
  EXPECT_NE(read_file(dir_ / "out" / "gen_blob.S").find(".incbin"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "out" / "gen_table.cpp").find("gen_bundle()"), std::string::npos);
}

TEST_F(Generator, RerunLeavesUnchangedOutputsUntouched) {
  ASSERT_EQ(run_tool(kFixtures, dir_ / "out").exit_code, 0);
  const std::vector<fs::path> outputs = {dir_ / "out" / "gen_blob.bin", dir_ / "out" / "gen_blob.S",
                                         dir_ / "out" / "gen_table.cpp"};
  std::vector<std::string> contents;
  for (const auto& p : outputs) {
    contents.push_back(read_file(p));
    // Back-date the outputs, so a rewrite shows even within the file system's time resolution.
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
  }
  // The times are read back instead of being computed, as the file system may round what was set.
  std::vector<fs::file_time_type> times;
  for (const auto& p : outputs) times.push_back(fs::last_write_time(p));

  ToolRun again = run_tool(kFixtures, dir_ / "out");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Every stream comes from the cache of the first run, so nothing is compressed again.
  EXPECT_NE(again.out.find("0 compressed this run"), std::string::npos) << again.out;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(outputs[i]), times[i]) << outputs[i];
    EXPECT_EQ(read_file(outputs[i]), contents[i]) << outputs[i];
  }
}

TEST_F(Generator, DamagedCacheIsRecompressed) {
  ASSERT_EQ(run_tool(kFixtures, dir_ / "out").exit_code, 0);
  const std::string blob = read_file(dir_ / "out" / "gen_blob.bin");
  // Opening each cache file for writing empties it first, so the junk replaces the whole content.
  for (const auto& entry : fs::directory_iterator(dir_ / "out" / "gen_cache")) std::ofstream(entry.path()) << "junk";

  ToolRun again = run_tool(kFixtures, dir_ / "out");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // One compression per distinct stream, seven for the eight fixtures. The blob must then match
  // the first one, which shows that no junk was copied and that compressing again gives the same
  // bytes.
  EXPECT_NE(again.out.find("7 compressed this run"), std::string::npos) << again.out;
  EXPECT_EQ(read_file(dir_ / "out" / "gen_blob.bin"), blob);
}

}  // namespace
}  // namespace corvalendix::config
