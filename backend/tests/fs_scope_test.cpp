/*
 * Checks which paths a file scope lets through and how picked paths survive a restart. A table of
 * paths runs against a freshly seeded scope inside the sandbox, where links, look-alike names and
 * missing files are laid out first; check answers with nothing for an allowed path and with the
 * exact refusal text otherwise. The remaining tests build their own scopes: load ties a scope to
 * its store, remember_pick then adds to both, and a second scope reading the same store stands for
 * the next program start.
 */
#include "shell/fs_scope.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fs_sandbox.hpp"

namespace shell {

namespace {

using testing_fs::Sandbox;
namespace fs = std::filesystem;

constexpr const char* kId = "app.corvalendix.test";

enum class Expect { Allowed, Traversal, Forbidden };

struct ScopeCase {
  const char* name;
  const char* path;  // "$DOCS", "$HOME" and "$TMP" stand for the sandbox folders
  Expect expect;
};

// GoogleTest calls this to print a parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.path; }

// Starts with the bare sandbox, so each test here decides for itself what its scope allows, unlike
// DefaultScope, which seeds one.
class Scope : public Sandbox {};

class DefaultScope : public Sandbox, public ::testing::WithParamInterface<ScopeCase> {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    fs::create_directories(home / "outside");
    write(home / "outside/secret.txt", "s");
    fs::create_symlink(home / "outside", docs / "link-out");
    fs::create_symlink(home / "outside/new.txt", docs / "dangling");  // a write would create the target
    // The target inside.txt is never created, so the link has to be judged by where it points, not
    // by whether that file exists.
    fs::create_symlink(docs / "inside.txt", home / "link-in");
    // Shares its leading characters with the Documents folder, so comparing plain strings instead
    // of whole path parts would wrongly admit it.
    fs::create_directories(home / "Dokumente2");
    fs::create_directories(tmp / "wqx_export_dir/sub");
    fs::create_symlink(home / "outside", tmp / "wqx_export_link");
    // Seeding follows the sandbox setup because it depends on the redirected environment. No pick
    // store exists yet, which must not count as an error.
    ASSERT_EQ(seed_default_scope(scope, kId), std::nullopt);
  }

  std::string expand(std::string p) const {
    const std::pair<std::string, fs::path> names[] = {{"$DOCS", docs}, {"$HOME", home}, {"$TMP", tmp}};
    // A replaced path begins with a slash, so no later key can match it again: "$DOCS/a" becomes
    // the Documents path plus "/a". A path without a key, such as "../x", passes through
    // unchanged.
    for (const auto& [key, value] : names)
      if (p.starts_with(key)) p = value.string() + p.substr(key.size());
    return p;
  }

  FsScope scope;
};

TEST_P(DefaultScope, Check) {
  std::string path = expand(GetParam().path);
  // The expanded text is checked as it stands, and the forbidden message must repeat it unaltered.
  // Traversal is a separate refusal: "$DOCS/sub/../a.txt" fails although it would end inside
  // Documents.
  auto refusal = scope.check(path);
  switch (GetParam().expect) {
    case Expect::Allowed:
      EXPECT_EQ(refusal, std::nullopt) << path;
      break;
    case Expect::Traversal:
      EXPECT_EQ(refusal, "cannot traverse directory, rewrite the path without the use of `../`");
      break;
    case Expect::Forbidden:
      EXPECT_EQ(refusal, "forbidden path: " + path);
      break;
  }
}

// The first field of a case becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, DefaultScope,
    ::testing::Values(ScopeCase{"DocumentsItself", "$DOCS", Expect::Allowed},
                      ScopeCase{"DocumentsTrailingSlash", "$DOCS/", Expect::Allowed},
                      ScopeCase{"NotYetCreatedBelowDocuments", "$DOCS/Corvalendix_Media/2024/a.png", Expect::Allowed},
                      ScopeCase{"DotSegmentsAreHarmless", "$DOCS/./a//b.txt", Expect::Allowed},
                      ScopeCase{"LinkOutsideLeadingIntoDocuments", "$HOME/link-in", Expect::Allowed},
                      ScopeCase{"TraversalEndingInsideDocuments", "$DOCS/sub/../a.txt", Expect::Traversal},
                      ScopeCase{"TraversalOutOfDocuments", "$DOCS/../outside/secret.txt", Expect::Traversal},
                      ScopeCase{"RelativeTraversal", "../x", Expect::Traversal},
                      ScopeCase{"HomeOutsideDocuments", "$HOME/outside/secret.txt", Expect::Forbidden},
                      ScopeCase{"HomeItself", "$HOME", Expect::Forbidden},
                      ScopeCase{"AppDataFolder", "$HOME/.local/share/app.corvalendix.test/x.json", Expect::Forbidden},
                      ScopeCase{"SiblingWithCommonPrefix", "$HOME/Dokumente2/a.txt", Expect::Forbidden},
                      ScopeCase{"LinkInsideDocumentsLeadingOut", "$DOCS/link-out/secret.txt", Expect::Forbidden},
                      ScopeCase{"DanglingLinkLeadingOut", "$DOCS/dangling", Expect::Forbidden},
                      ScopeCase{"ExportFileInTemp", "$TMP/wqx_export_1712.zip", Expect::Allowed},
                      ScopeCase{"BelowExportFolderInTemp", "$TMP/wqx_export_dir/sub/a.json", Expect::Allowed},
                      ScopeCase{"OtherTempEntry", "$TMP/other.txt", Expect::Forbidden},
                      ScopeCase{"TempItself", "$TMP", Expect::Forbidden},
                      ScopeCase{"PrefixNotAtTheStart", "$TMP/x_wqx_export_1", Expect::Forbidden},
                      ScopeCase{"ExportLinkLeadingOut", "$TMP/wqx_export_link/secret.txt", Expect::Forbidden},
                      ScopeCase{"RelativeToWorkingFolder", "notes.txt", Expect::Forbidden},
                      ScopeCase{"Empty", "", Expect::Forbidden}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scope, AllowedFolderIsComparedByItsResolvedForm) {
  // Documents may itself be a link (e.g. onto another disk): both spellings reach it.
  fs::create_directories(home / "disk/docs");
  fs::create_symlink(home / "disk/docs", home / "Docs");
  FsScope scope;
  // The link is what gets allowed, yet the real folder is reachable too, while its parent stays
  // closed: disk/docs/a.txt passes and disk/other.txt does not.
  scope.allow_dir(home / "Docs");
  EXPECT_EQ(scope.check((home / "Docs/a.txt").string()), std::nullopt);
  EXPECT_EQ(scope.check((home / "disk/docs/a.txt").string()), std::nullopt);
  EXPECT_NE(scope.check((home / "disk/other.txt").string()), std::nullopt);
}

TEST_F(Scope, RememberedPicksAreAllowedAtOnceAndAfterReload) {
  fs::path store = data / kId / "picked-paths.json";
  // Pins the store's location under XDG_DATA_HOME, since the restarted scope below finds the file
  // through the id alone.
  ASSERT_EQ(picked_paths_file(kId), store);
  auto cache = home / "Pictures/cache";
  auto file = home / "Desktop/pose.png";
  {
    FsScope scope;
    ASSERT_EQ(scope.load(store), std::nullopt);  // no file yet: no picks
    EXPECT_NE(scope.check((cache / "a.bin").string()), std::nullopt);
    // The flag tells a folder from a file: the folder opens everything below it, the file only
    // itself. Neither has to exist when it is picked.
    EXPECT_EQ(scope.remember_pick(cache, true), std::nullopt);
    EXPECT_EQ(scope.remember_pick(file, false), std::nullopt);
    EXPECT_EQ(scope.remember_pick(cache, true), std::nullopt);  // twice is stored once
    EXPECT_EQ(scope.check((cache / "deep/a.bin").string()), std::nullopt);
    EXPECT_EQ(scope.check(file.string()), std::nullopt);
  }
  // Written whole and atomically: valid JSON, no temporary file left beside it.
  auto saved = nlohmann::json::parse(read(store));
  // Three calls were made for two distinct paths, so a repeated pick must not add an entry.
  EXPECT_EQ(saved.size(), 2u);
  for (const auto& entry : fs::directory_iterator(store.parent_path())) EXPECT_EQ(entry.path(), store);

  FsScope restarted;
  // Seeding alone brings the picks back; load is not called on this scope.
  ASSERT_EQ(seed_default_scope(restarted, kId), std::nullopt);
  EXPECT_EQ(restarted.check((cache / "deep/a.bin").string()), std::nullopt);
  EXPECT_EQ(restarted.check(file.string()), std::nullopt);
  // A picked file does not open its folder or its siblings.
  EXPECT_EQ(restarted.check((home / "Desktop/pose.png2").string()),
            "forbidden path: " + (home / "Desktop/pose.png2").string());
  EXPECT_NE(restarted.check((home / "Desktop").string()), std::nullopt);
}

TEST_F(Scope, UnreadablePickStoreIsReportedAndThenReplaced) {
  fs::path store = data / "picked-paths.json";
  write(store, "{not json");
  FsScope scope;
  auto error = scope.load(store);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(store.string()), std::string::npos) << *error;
  // The failed load still leaves the scope tied to this store, so the next pick overwrites the
  // broken text with valid content that another scope can load.
  EXPECT_EQ(scope.remember_pick(home / "Music", true), std::nullopt);
  FsScope again;
  EXPECT_EQ(again.load(store), std::nullopt);
  EXPECT_EQ(again.check((home / "Music/a.mp3").string()), std::nullopt);
}

TEST_F(Scope, PickThatCannotBeSavedStillJoinsTheScope) {
  // A regular file in the place of the parent folder makes saving impossible. Loading through it
  // still counts as having no picks yet, so the error appears only at the first pick, which stays
  // valid in memory.
  write(data / "blocker", "a file where the store's folder should be");
  FsScope scope;
  ASSERT_EQ(scope.load(data / "blocker/picked-paths.json"), std::nullopt);
  auto error = scope.remember_pick(home / "Videos", true);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->starts_with("cannot save remembered paths at path: ")) << *error;
  EXPECT_EQ(scope.check((home / "Videos/a.mp4").string()), std::nullopt);
}

}  // namespace

}  // namespace shell
