/*
 * Checks which page in which window may run which command. The first tests pin the table that
 * resolved_commands() builds from the app's own definitions, by key, record count and file system
 * scope. The next ones send calls through the authority made from it, varying command, window and
 * page URL. Small hand-built manifests and capabilities then exercise resolve() itself, including
 * the definitions it must refuse, and the last tests cover the URL patterns on which the remote
 * grants rest.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "config/url_pattern.hpp"
#include "lib/dispatcher.hpp"

namespace corvalendix::config {
namespace {

// The order counts: a remote grant record names its pattern by index, and the table is compared
// with this list position by position. Adding a pattern also changes the record counts below,
// which assume eight patterns plus one local record per granting entry.
const std::vector<std::string> kRemotePatterns = {
    "https://asset.localhost/*", "http://asset.localhost/*", "http://localhost:5173/*",   "http://localhost/*",
    "http://127.0.0.1/*",        "http://127.0.0.1:41600/*", "corvalendix://localhost/*", "corvalendix://*",
};

// "" for an application command.
std::string plugin_of(const std::string& key) {
  // The prefix "plugin:" is 7 characters long, so the name starts at 7 and runs up to the bar. For
  // "plugin:fs|read_file" the bar is at 9, which gives a length of 2 and the name "fs".
  if (!key.starts_with("plugin:")) return "";
  return key.substr(7, key.find('|') - 7);
}

// --- The resolved table --------------------------------------------------------------------

// 140 keys of the page's own needs, plus the credential store's three.
TEST(ResolvedCommands, Grants143KeysSplitByPlugin) {
  const auto& table = resolved_commands();
  std::map<std::string, std::size_t> counts;
  // The records themselves do not matter here, only the keys. Comparing the whole map also catches
  // a plugin that is not in the expected list, which a lookup per name would miss.
  for (const auto& [key, records] : table.allowed) ++counts[plugin_of(key)];
  const std::map<std::string, std::size_t> expected = {
      {"", 24},     {"app", 7},     {"event", 4},   {"image", 5},  {"menu", 22}, {"path", 8},    {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 32}, {"dialog", 5}, {"fs", 17},   {"keyring", 3},
  };
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(table.allowed.size(), 143u);
  EXPECT_TRUE(table.denied.empty());
}

// Each application key must reach a command of the dispatcher, and every dispatcher command
// must be reachable.
TEST(ResolvedCommands, ApplicationKeysAreTheDispatchersCommands) {
  // Sets make the comparison independent of order and cover both directions at once: a granted key
  // without a command and a command without a grant each leave the sets unequal.
  std::set<std::string> keys, commands;
  for (const auto& [key, records] : resolved_commands().allowed)
    if (plugin_of(key).empty()) keys.insert(key);
  for (auto name : command_names()) commands.emplace(name);
  EXPECT_EQ(keys, commands);
}

TEST(ResolvedCommands, RecordsRunLocalThenEveryPatternInOrderForEachGrantingEntry) {
  const auto& table = resolved_commands();
  // The sizes have to agree before the loop indexes url_patterns, and the loop below relies on the
  // same positions when it checks the records.
  ASSERT_EQ(table.url_patterns.size(), kRemotePatterns.size());
  for (std::size_t i = 0; i < kRemotePatterns.size(); ++i) EXPECT_EQ(table.url_patterns[i].text(), kRemotePatterns[i]);

  // Granted by the built-ins' default set, "listen" itself and the event default set.
  const auto& records = table.allowed.at("plugin:event|listen");
  // Three granting entries with nine records each make 27. The assertion also guards the index
  // arithmetic below, which would be meaningless for another count.
  ASSERT_EQ(records.size(), 27u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    SCOPED_TRACE(i);
    // Records come in blocks of nine: the first is the local one and the other eight follow the
    // pattern order. Record 9 opens the second block as local, record 10 has pattern 0 and record
    // 17 has pattern 7.
    if (i % 9 == 0) {
      EXPECT_EQ(r.context, GrantRecord::Context::Local);
    } else {
      EXPECT_EQ(r.context, GrantRecord::Context::Remote);
      EXPECT_EQ(r.url_pattern, i % 9 - 1);
    }
    // The grant is tied to the window label alone. It lists no webviews and carries no scope of
    // its own, since the file system scope is kept separately in global_scopes.
    EXPECT_EQ(r.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(r.webviews.empty());
    EXPECT_FALSE(r.scope.has_value());
  }
}

// A key and the number of its records, which is nine times the number of entries that grant it.
// The same command granted by two entries therefore has 18 records, not 9, because duplicates are
// kept.
struct RecordCount {
  std::string key;
  std::size_t records;
};

class RecordCounts : public testing::TestWithParam<RecordCount> {};

TEST_P(RecordCounts, NineRecordsPerGrantingEntry) {
  const auto& table = resolved_commands().allowed;
  auto it = table.find(GetParam().key);
  // A missing key has to stop the test here, as the iterator is dereferenced next.
  ASSERT_NE(it, table.end());
  EXPECT_EQ(it->second.size(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Keys, RecordCounts,
                         testing::Values(RecordCount{"plugin:event|listen", 27},  // built-ins, listen, event default
                                         RecordCount{"plugin:fs|read_file", 18},  // fs default, read file
                                         RecordCount{"plugin:fs|mkdir", 27},      // fs default, mkdir, Documents writes
                                         RecordCount{"plugin:fs|write", 18},      // write file, Documents writes
                                         RecordCount{"plugin:fs|open", 9},        // write file only
                                         RecordCount{"plugin:window|title", 18},  // built-ins, window default
                                         RecordCount{"plugin:window|destroy", 9}, RecordCount{"plugin:dialog|open", 18},
                                         RecordCount{"kelv_cache_get", 9}));

TEST(ResolvedCommands, FileSystemScopeIsDocumentsAndExportPaths) {
  const auto& scopes = resolved_commands().global_scopes;
  // A single scope means that no other plugin has one. The lists are compared as vectors, so a
  // changed order fails as well as a changed entry.
  ASSERT_EQ(scopes.size(), 1u);
  const auto& fs = scopes.at("fs");
  EXPECT_EQ(fs.allow,
            (std::vector<std::string>{"$DOCUMENT", "$DOCUMENT/**", "$TEMP/wqx_export_*", "$TEMP/wqx_export_*/**"}));
  EXPECT_TRUE(fs.deny.empty());
}

// --- The check before dispatch -------------------------------------------------------------

constexpr const char* kLocalPage = "corvalendix://localhost/index.html";

// One call and its expected verdict. The name becomes part of the test name, so it may hold only
// letters, digits and underscores and must be unique within its table.
struct CheckCase {
  std::string name;
  std::string command;
  std::string window;
  std::string url;
  bool allowed;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

class AppAuthority : public testing::TestWithParam<CheckCase> {};

TEST_P(AppAuthority, AllowsOrRefusesWithTheAclText) {
  // Built once and shared by the cases that run in this process, so check() must give the same
  // verdict whatever calls came before.
  static const auto authority = make_app_authority();
  const auto& c = GetParam();
  shell::InvokeCall call;
  call.command = c.command;
  // The window label fills the first two fields of the origin, and the third is the URL of the
  // page that makes the call.
  call.origin = shell::CallOrigin{c.window, c.window, c.url};
  auto refusal = authority->check(call);
  if (c.allowed) {
    EXPECT_FALSE(refusal.has_value()) << *refusal;
  } else {
    ASSERT_TRUE(refusal.has_value());
    // The refusal repeats the command as it was sent and does not tell the reason, so an unknown
    // command, a wrong window and a wrong page give the same text.
    EXPECT_EQ(*refusal, "Command " + c.command + " not allowed by ACL");
  }
}

// Command names are compared exactly, including case. A command that exists nowhere and one that
// is merely not granted, such as "plugin:fs|stat", are refused alike. The app origin counts as a
// local page even without a path.
INSTANTIATE_TEST_SUITE_P(
    LocalPage, AppAuthority,
    testing::Values(CheckCase{"FsReadFile", "plugin:fs|read_file", "main", kLocalPage, true},
                    CheckCase{"AppCommand", "kelv_cache_get", "main", kLocalPage, true},
                    CheckCase{"WindowDestroy", "plugin:window|destroy", "main", kLocalPage, true},
                    CheckCase{"PathJoin", "plugin:path|join", "main", kLocalPage, true},
                    CheckCase{"AppOriginWithoutPath", "plugin:dialog|ask", "main", "corvalendix://localhost", true},
                    CheckCase{"UnknownAppCommand", "no_such_command", "main", kLocalPage, false},
                    CheckCase{"UnknownPlugin", "plugin:nope|thing", "main", kLocalPage, false},
                    CheckCase{"EmptyName", "", "main", kLocalPage, false},
                    CheckCase{"CaseDiffers", "Kelv_cache_get", "main", kLocalPage, false},
                    CheckCase{"PluginCaseDiffers", "plugin:FS|read_file", "main", kLocalPage, false},
                    CheckCase{"HttpFetch", "plugin:http|fetch", "main", kLocalPage, false},
                    CheckCase{"LogLog", "plugin:log|log", "main", kLocalPage, false},
                    CheckCase{"FsStat", "plugin:fs|stat", "main", kLocalPage, false},
                    CheckCase{"WindowMinimize", "plugin:window|minimize", "main", kLocalPage, false}),
    [](const auto& info) { return info.param.name; });

// The window label must equal "main" as a whole. The explicit length 6 keeps the NUL and the "x"
// in the string; built from a plain literal it would end at the NUL and be the granted label. The
// last row shows that a matching remote page does not help a window without grants.
INSTANTIATE_TEST_SUITE_P(
    Windows, AppAuthority,
    testing::Values(CheckCase{"Other", "kelv_cache_get", "other", kLocalPage, false},
                    CheckCase{"MainWithSuffix", "kelv_cache_get", "main2", kLocalPage, false},
                    CheckCase{"Empty", "kelv_cache_get", "", kLocalPage, false},
                    CheckCase{"MainThenNul", "kelv_cache_get", std::string("main\0x", 6), kLocalPage, false},
                    CheckCase{"DevServerInOther", "kelv_cache_get", "other", "http://localhost:5173/", false}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    RemotePage, AppAuthority,
    testing::Values(CheckCase{"DevServer", "plugin:fs|read_file", "main", "http://localhost:5173/x", true},
                    CheckCase{"DevServerUpperHost", "plugin:fs|read_file", "main", "http://LOCALHOST:5173/", true},
                    CheckCase{"BuiltinProxy", "plugin:fs|read_file", "main", "http://127.0.0.1:41600/", true},
                    CheckCase{"LoopbackOtherPort", "plugin:fs|read_file", "main", "http://127.0.0.1:8080/", false},
                    CheckCase{"DevServerNextPort", "plugin:fs|read_file", "main", "http://localhost:5174/", false},
                    CheckCase{"DevPortOnIp", "plugin:fs|read_file", "main", "http://127.0.0.1:5173/", false},
                    CheckCase{"ProxyPortOnName", "plugin:fs|read_file", "main", "http://localhost:41600/", false},
                    CheckCase{"LocalhostPort80", "plugin:fs|read_file", "main", "http://localhost/", true},
                    CheckCase{"LoopbackExplicit80", "plugin:fs|read_file", "main", "http://127.0.0.1:80/a", true},
                    CheckCase{"HttpsLoopback", "plugin:fs|read_file", "main", "https://localhost/", false},
                    CheckCase{"AssetHttps", "plugin:fs|read_file", "main", "https://asset.localhost/a.png", true},
                    CheckCase{"AssetHttp", "plugin:fs|read_file", "main", "http://asset.localhost/a.png", true},
                    CheckCase{"AssetOtherPort", "plugin:fs|read_file", "main", "https://asset.localhost:8443/", false},
                    CheckCase{"UserinfoTrick", "plugin:fs|read_file", "main", "http://localhost@example.com/", false},
                    CheckCase{"WebPage", "plugin:fs|read_file", "main", "https://example.com/", false},
                    CheckCase{"AppSchemeOtherHost", "plugin:fs|read_file", "main", "corvalendix://other/x", true},
                    CheckCase{"AppSchemeWithPort", "plugin:fs|read_file", "main", "corvalendix://localhost:8080/",
                              false},
                    CheckCase{"Garbage", "plugin:fs|read_file", "main", "not a url", false},
                    CheckCase{"NoUrl", "plugin:fs|read_file", "main", "", false},
                    CheckCase{"AboutBlank", "plugin:fs|read_file", "main", "about:blank", false},
                    CheckCase{"UngrantedFromDevServer", "plugin:fs|stat", "main", "http://localhost:5173/", false}),
    [](const auto& info) { return info.param.name; });

// The bridge goes into the pages the window's grants cover: the app origin and the remote
// patterns, once each; a window without grants gets none.
TEST(AppAuthorityPages, AreTheAppOriginAndTheRemotePatternsOfTheWindow) {
  const auto authority = make_app_authority();
  const auto pages = authority->page_patterns("main");
  std::set<std::string> expected(main_capability().remote_urls.begin(), main_capability().remote_urls.end());
  // The set absorbs this pattern if the remote list already has it, so the expectation holds
  // either way.
  expected.insert("corvalendix://localhost/*");
  EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()), expected);
  // The set comparison above hides duplicates, so the plain size is what proves that a pattern is
  // not listed twice.
  EXPECT_EQ(pages.size(), expected.size());
  EXPECT_TRUE(authority->page_patterns("other").empty());
}

// --- Resolution of crafted definitions -----------------------------------------------------

Capability capability(std::vector<std::string> entries, bool local = true,
                      std::vector<std::string> remote = {"http://localhost:3000/*"},
                      std::vector<std::string> windows = {"main"}) {
  // Builds the smallest capability a test needs. By default it covers the app's own pages, one
  // remote pattern and the window "main", and each test overrides just what it is about. The
  // parameters are taken by value, so moving out of them leaves the caller's data alone.
  Capability c;
  c.identifier = "test";
  c.local = local;
  c.windows = std::move(windows);
  c.remote_urls = std::move(remote);
  for (auto& e : entries) c.permissions.push_back(CapabilityEntry{std::move(e), {}, {}});
  return c;
}

// A plug-in "demo" that allows a and b, a set that also denies b, and a set holding the other.
std::vector<Manifest> demo_manifests() {
  // The application manifest has no plugin name, so its command keeps the bare key "run", while
  // those of the second get the prefix "plugin:demo|". Sets may name members bare or with the
  // manifest in front: "loop-a" and "loop-b" use both spellings and refer to each other. The cycle
  // does no harm until a capability names one of them. The closing nullopt leaves "demo" without a
  // default set.
  return {Manifest{std::string(kApplicationManifest), std::nullopt, {Permission{"own", {"run"}, {}, {}, {}}}, {}, {}},
          Manifest{"demo",
                   "demo",
                   {Permission{"allow-ab", {"a", "b"}, {}, {}, {}}, Permission{"deny-b", {}, {"b"}, {}, {}}},
                   {PermissionSet{"strict", {"allow-ab", "deny-b"}}, PermissionSet{"loop-a", {"loop-b"}},
                    PermissionSet{"loop-b", {"demo:loop-a"}}},
                   std::nullopt}};
}

struct BrokenCase {
  std::string name;
  std::vector<Manifest> manifests;
  Capability capability;
};

std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.name; }

class BrokenDefinitions : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDefinitions, AreRefusedWhenResolving) {
  // Bad definitions have to fail while resolving, before a table exists, so that no authority can
  // be built from them.
  EXPECT_THROW(resolve(GetParam().manifests, {GetParam().capability}), std::invalid_argument);
}

// Each row has one defect. A bare entry is looked up in the application manifest, which is why
// "allow-ab" is unknown there although "demo" has it. "localhost:3000" is refused because it lacks
// the scheme separator and a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDefinitions,
    testing::Values(BrokenCase{"UnknownManifest", demo_manifests(), capability({"nope:allow-ab"})},
                    BrokenCase{"UnknownPermission", demo_manifests(), capability({"demo:allow-c"})},
                    BrokenCase{"UnknownBarePermission", demo_manifests(), capability({"allow-ab"})},
                    BrokenCase{"NoDefaultSet", demo_manifests(), capability({"demo:default"})},
                    BrokenCase{"SetCycle", demo_manifests(), capability({"demo:loop-a"})},
                    BrokenCase{"MalformedUrlPattern", demo_manifests(), capability({"own"}, true, {"localhost:3000"})},
                    BrokenCase{"DuplicateManifest",
                               [] {
                                 // The last manifest is added a second time. The capability names
                                 // only "own" from the other manifest, so the refusal comes from
                                 // the duplicate itself and not from a use of it.
                                 auto m = demo_manifests();
                                 m.push_back(m.back());
                                 return m;
                               }(),
                               capability({"own"})}),
    [](const auto& info) { return info.param.name; });

TEST(TableAuthority, DeniedRecordsWinAndWindowPatternsAreGlobs) {
  // The set "strict" both allows and denies command b, so b lands in the allowed and the denied
  // records. The capability is remote only and applies to windows whose label matches "editor-*".
  const auto table = resolve(demo_manifests(),
                             {capability({"demo:strict", "own"}, false, {"http://localhost:3000/*"}, {"editor-*"})});
  ASSERT_EQ(table.denied.count("plugin:demo|b"), 1u);
  const TableAuthority authority(table, kAppOrigin);
  auto check = [&](std::string command, std::string window, std::string url) {
    shell::InvokeCall call;
    call.command = std::move(command);
    call.origin = shell::CallOrigin{std::move(window), "", std::move(url)};
    // True means allowed, as check() returns a text only for a refusal. The second origin field
    // stays empty, since this capability names no webviews.
    return !authority.check(call).has_value();
  };
  EXPECT_TRUE(check("plugin:demo|a", "editor-1", "http://localhost:3000/"));
  EXPECT_TRUE(check("run", "editor-two", "http://localhost:3000/deep/page"));
  EXPECT_FALSE(check("plugin:demo|b", "editor-1", "http://localhost:3000/"));
  // The page is granted but the label "main" does not match "editor-*".
  EXPECT_FALSE(check("plugin:demo|a", "main", "http://localhost:3000/"));
  // This capability does not cover the app's own pages.
  EXPECT_FALSE(check("plugin:demo|a", "editor-1", kLocalPage));
}

// --- URL patterns --------------------------------------------------------------------------

struct PatternCase {
  std::string pattern;
  std::string url;
  bool matches;
};

std::ostream& operator<<(std::ostream& os, const PatternCase& c) { return os << c.pattern << " ~ " << c.url; }

class UrlPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(UrlPatterns, Match) {
  auto pattern = UrlPattern::parse(GetParam().pattern);
  ASSERT_TRUE(pattern.has_value());
  // Parsing and matching are separate steps: the pattern is known to be well formed at this point,
  // so a false result is about the URL alone.
  EXPECT_EQ(pattern->matches(std::string_view(GetParam().url)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPatterns,
    testing::Values(PatternCase{"http://localhost:80/*", "http://localhost/", true},  // default port spelled out
                    PatternCase{"https://asset.localhost/*", "https://asset.localhost:443/x", true},
                    PatternCase{"https://asset.localhost/*", "http://asset.localhost/x", false},
                    PatternCase{"http://localhost/api/*", "http://localhost/api/", true},
                    PatternCase{"http://localhost/api/*", "http://localhost/api/a/b?q=1#f", true},
                    PatternCase{"http://localhost/api/*", "http://localhost/api", false},
                    PatternCase{"http://localhost/api/*", "http://localhost/apix", false},
                    PatternCase{"http://localhost/api/*", "http://localhost/api/../etc", false},
                    PatternCase{"http://localhost/index.html", "http://localhost/index.html?x=1", true},
                    PatternCase{"http://localhost/index.html", "http://localhost/index.htm", false},
                    PatternCase{"http://localhost/*", "http://localhost.example.com/", false},
                    PatternCase{"http://localhost/*", "http://example.com/?http://localhost/", false},
                    PatternCase{"corvalendix://*", "corvalendix://any.host/a/b", true},
                    PatternCase{"corvalendix://*", "corvalendix://any.host:8080/", false},
                    PatternCase{"corvalendix://*", "http://any.host/", false},
                    // Hosts of custom schemes are compared as written.
                    PatternCase{"corvalendix://localhost/*", "corvalendix://LOCALHOST/", false},
                    PatternCase{"http://[::1]:5173/*", "http://[::1]:5173/x", true}));

TEST(UrlPatterns, RejectMalformedPatterns) {
  // The rows lack a scheme or its colon, start the scheme with a digit, leave the host empty, put
  // a star inside host or path, or carry a query. A port must be written in digits and lie between
  // 1 and 65535, so an empty one, 0, 65536 and "8o" fail.
  for (const char* text :
       {"", "localhost/*", "http//x/*", "1http://x/*", "http:///x", "http://*.example.com/*", "http://x/a*b",
        "http://x:/*", "http://x:0/*", "http://x:65536/*", "http://x:8o/*", "http://x/*?q"})
    EXPECT_FALSE(UrlPattern::parse(text).has_value()) << text;
}

}  // namespace
}  // namespace corvalendix::config
