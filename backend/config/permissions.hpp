// Command permissions: the permission manifests of the application and the plug-ins, the
// main window's capability, the command table resolved from them, and the authority that
// checks every invoke against that table.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/url_pattern.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

namespace corvalendix::config {

inline constexpr std::string_view kAppOrigin = "corvalendix://localhost";
// Bare permission identifiers (no "<manifest>:" in front) name permissions of this manifest.
inline constexpr std::string_view kApplicationManifest = "corvalendix";

// --- Definitions ---------------------------------------------------------------------------

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names of the manifest's plug-in
  std::vector<std::string> deny;
  std::vector<std::string> scope_allow;
  std::vector<std::string> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  // A permission or set of the same manifest, or "<manifest>:<identifier>" of another one
  // ("default" names a manifest's default set).
  std::vector<std::string> members;
};

struct Manifest {
  std::string name;
  // The plug-in its commands are addressed through ("plugin:<plugin>|<command>"); none for
  // the application's own commands, which go by their bare names.
  std::optional<std::string> plugin;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
  std::optional<std::vector<std::string>> default_set;  // members, as in a set
};

struct CapabilityEntry {
  std::string identifier;                // "<manifest>:<identifier>", or a bare application permission
  std::vector<std::string> scope_allow;  // paths this entry adds to its plug-in's scope
  std::vector<std::string> scope_deny;
};

struct Capability {
  std::string identifier;
  std::string description;
  bool local = false;                 // covers the application's own pages
  std::vector<std::string> windows;   // window-label globs
  std::vector<std::string> webviews;  // webview-label globs
  std::vector<std::string> remote_urls;
  std::vector<CapabilityEntry> permissions;
};

// The fifteen manifests: the application's, the built-in plug-ins as a whole, each built-in
// plug-in, and the dialog, file-system, HTTP and logging plug-ins.
const std::vector<Manifest>& app_manifests();
const Capability& main_capability();

// --- Resolved table ------------------------------------------------------------------------

struct GrantRecord {
  enum class Context { Local, Remote };
  Context context = Context::Local;
  std::size_t url_pattern = 0;  // index into ResolvedTable::url_patterns; remote records only
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::size_t> scope;  // a scope of the command's own; none here
};

using CommandRecords = std::map<std::string, std::vector<GrantRecord>, std::less<>>;

// Path globs; "$DOCUMENT" and "$TEMP" stand for those folders, "**" for everything below.
struct PathScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct ResolvedTable {
  std::vector<UrlPattern> url_patterns;  // every remote pattern once, in order of first use
  CommandRecords allowed;                // by command key as the page sends it
  CommandRecords denied;
  std::map<std::string, PathScope, std::less<>> global_scopes;  // by plug-in
};

// Expands every capability entry, directly or through sets, into per-command records: one
// local record when the capability covers local pages, then one remote record per URL
// pattern. Throws std::invalid_argument on an unknown manifest, permission or set, a cycle
// of sets, or a URL pattern that does not parse.
ResolvedTable resolve(const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities);

// The application's table, resolved once on first use.
const ResolvedTable& resolved_commands();

// --- The check before dispatch -------------------------------------------------------------

// Grants a call when a record of its command matches the call's origin (local when the page
// has the app origin) and window label, and no denied record does.
class TableAuthority final : public shell::Authority {
 public:
  // `table` must outlive the authority. Throws std::invalid_argument when `app_origin` is not a URL.
  TableAuthority(const ResolvedTable& table, std::string_view app_origin);
  std::optional<std::string> check(const shell::InvokeCall& call) const override;
  std::vector<std::string> page_patterns(const std::string& window_label) const override;

 private:
  const ResolvedTable& table_;
  std::string app_origin_text_;
  ParsedUrl app_origin_;
};

std::shared_ptr<const shell::Authority> make_app_authority();

}  // namespace corvalendix::config
