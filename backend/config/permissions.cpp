/*
 * Holds the application's command permissions as built-in tables and decides from them whether a
 * page may invoke a command. Manifests define permissions and sets, and the capability names those
 * that the "main" window receives. resolve() flattens both into a table from command key to grant
 * records, and TableAuthority looks up a call there, denials before grants. Manifests, capability
 * and table are built once, on first use, and the table pulls in the other two. Mistakes in them,
 * such as an unknown name or a cycle, throw while the table is built, not when a command is
 * called.
 */
#include "config/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace corvalendix::config {

namespace {

// --- Definitions ---------------------------------------------------------------------------

std::string allow_id(std::string_view command) {
  // Only the identifier swaps underscores for hyphens; the permission keeps the command's own
  // spelling. "read_dir" is thus granted by "allow-read-dir". Permissions and default sets both
  // get their identifiers here, which keeps the two in step.
  std::string id = "allow-" + std::string(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// One "allow-<command>" permission per command.
std::vector<Permission> allow_each(std::initializer_list<std::string_view> commands) {
  std::vector<Permission> permissions;
  for (auto command : commands)
    permissions.push_back(Permission{allow_id(command), {std::string(command)}, {}, {}, {}});
  return permissions;
}

std::vector<std::string> allow_ids(std::initializer_list<std::string_view> commands) {
  std::vector<std::string> ids;
  for (auto command : commands) ids.push_back(allow_id(command));
  return ids;
}

// A plug-in whose default set holds every command it defines.
Manifest plugin_granting_all(std::string name, std::initializer_list<std::string_view> commands) {
  // The manifest and the plug-in share one name, so references start with "event:" and command
  // keys with "plugin:event|". Both lists come from the same commands, so each default member has
  // a permission to point to.
  return Manifest{name, name, allow_each(commands), {}, allow_ids(commands)};
}

Manifest application_manifest() {
  // Without a plug-in name these commands keep bare keys such as "proxy_fetch". There is no
  // default set either, so a reference to this manifest's "default" throws.
  return Manifest{std::string(kApplicationManifest),
                  std::nullopt,
                  {Permission{"allow-eagle-and-proxy",
                              {"open_folder_in_explorer",
                               "check_eagle_available",
                               "proxy_fetch",
                               "proxy_fetch_raw",
                               "download_file_bypass_cors",
                               "fetch_remote_image_base64",
                               "get_system_memory_info",
                               "import_categorized_project",
                               "read_file_as_base64",
                               "export_categorized_project",
                               "get_export_temp_file_path",
                               "get_export_temp_dir",
                               "write_file_chunked",
                               "write_base64_to_file",
                               "write_base64_to_files_batch",
                               "kelv_cache_set",
                               "kelv_cache_get",
                               "kelv_cache_has",
                               "kelv_cache_remove",
                               "kelv_cache_clear",
                               "proxy_dashscope_request",
                               "process_large_data_kelv",
                               "start_local_server",
                               "get_proxy_server_status"},
                              {},
                              {},
                              {}}},
                  {},
                  std::nullopt};
}

Manifest window_manifest() {
  // Defined but granted by nothing: moving, resizing, showing, hiding, focus and the like.
  auto permissions = allow_each({
      "get_all_windows",
      "available_monitors",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "cursor_position",
      "scale_factor",
      "theme",
      "title",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "internal_toggle_maximize",
      "close",
      "destroy",
      "set_decorations",
      "set_title",
      "center",
      "request_user_attention",
      "minimize",
      "unminimize",
      "maximize",
      "unmaximize",
      "toggle_maximize",
      "show",
      "hide",
      "set_focus",
      "set_fullscreen",
      "set_size",
      "set_position",
      "set_always_on_top",
      "start_dragging",
  });
  // These names must also appear in the list above, or resolving "window:default" throws for an
  // unknown permission. The commands left out, from "close" to "start_dragging", each need an
  // entry of their own in a capability, as "window:allow-close" has.
  auto defaults = allow_ids({
      "get_all_windows",
      "available_monitors",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "cursor_position",
      "scale_factor",
      "theme",
      "title",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "internal_toggle_maximize",
  });
  return Manifest{"window", "window", std::move(permissions), {}, std::move(defaults)};
}

Manifest fs_manifest() {
  // "write_file" is left out because the lookup takes the first permission with a matching
  // identifier. Listed here, it would produce a narrower "allow-write-file" that hides the one
  // added below.
  auto permissions = allow_each({"copy_file",
                                 "create",
                                 "exists",
                                 "fstat",
                                 "ftruncate",
                                 "lstat",
                                 "mkdir",
                                 "open",
                                 "read_dir",
                                 "read_file",
                                 "read_text_file",
                                 "read_text_file_lines",
                                 "read_text_file_lines_next",
                                 "remove",
                                 "rename",
                                 "seek",
                                 "size",
                                 "stat",
                                 "truncate",
                                 "write",
                                 "write_text_file"});
  // Streamed writing opens the file and writes to it, so writing a file grants all three.
  permissions.push_back(Permission{"allow-write-file", {"write_file", "open", "write"}, {}, {}, {}});
  // One permission covering several commands. It overlaps with the single ones above, which does
  // no harm: an expansion keeps a command key once, and repeated grants in the table change no
  // answer.
  permissions.push_back(Permission{"write-all",
                                   {"copy_file", "create", "mkdir", "remove", "rename", "truncate", "ftruncate",
                                    "write", "write_file", "write_text_file"},
                                   {},
                                   {},
                                   {}});
  // Carries paths and no command. It has an effect only on the scope of "fs", and the commands
  // that use those paths must be granted separately, as "write-all" does in the set below.
  permissions.push_back(Permission{"scope-documents-recursive", {}, {}, {"$DOCUMENT", "$DOCUMENT/**"}, {}});
  // Grants no command: the capability entry that names it brings the paths.
  permissions.push_back(Permission{"scope", {}, {}, {}, {}});
  // The default set covers reading, listing, existence checks and mkdir. Opening, writing,
  // renaming and removing stay outside it and must be named by a capability.
  return Manifest{"fs",
                  "fs",
                  std::move(permissions),
                  {PermissionSet{"allow-documents-write-recursive", {"write-all", "scope-documents-recursive"}}},
                  allow_ids({"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                             "read_text_file_lines_next", "exists"})};
}

std::vector<Manifest> build_manifests() {
  // The resolver finds manifests by name, so their order here does not matter, but a name used
  // twice makes it throw.
  std::vector<Manifest> manifests;
  manifests.push_back(application_manifest());
  // Defines no permission itself. Its default members carry a manifest name, so "builtins:default"
  // leads to "event:default", and from there to "allow-emit" and the rest of that plug-in.
  manifests.push_back(
      Manifest{"builtins",
               std::nullopt,
               {},
               {},
               std::vector<std::string>{"app:default", "event:default", "image:default", "menu:default", "path:default",
                                        "resources:default", "tray:default", "webview:default", "window:default"}});
  manifests.push_back(plugin_granting_all("app", {"bundle_type", "identifier", "name", "version", "shell_version",
                                                  "register_listener", "remove_listener"}));
  manifests.push_back(plugin_granting_all("event", {"emit", "emit_to", "listen", "unlisten"}));
  manifests.push_back(plugin_granting_all("image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  manifests.push_back(plugin_granting_all("menu", {"new",
                                                   "create_default",
                                                   "append",
                                                   "insert",
                                                   "prepend",
                                                   "remove",
                                                   "remove_at",
                                                   "items",
                                                   "get",
                                                   "text",
                                                   "set_text",
                                                   "set_accelerator",
                                                   "is_checked",
                                                   "set_checked",
                                                   "is_enabled",
                                                   "set_enabled",
                                                   "set_icon",
                                                   "popup",
                                                   "set_as_app_menu",
                                                   "set_as_window_menu",
                                                   "set_as_windows_menu_for_nsapp",
                                                   "set_as_help_menu_for_nsapp"}));
  manifests.push_back(plugin_granting_all(
      "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}));
  manifests.push_back(plugin_granting_all("resources", {"close"}));
  manifests.push_back(plugin_granting_all(
      "tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
               "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
  manifests.push_back(plugin_granting_all(
      "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
  manifests.push_back(window_manifest());
  manifests.push_back(plugin_granting_all("dialog", {"ask", "confirm", "message", "open", "save"}));
  manifests.push_back(fs_manifest());
  manifests.push_back(plugin_granting_all("http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body"}));
  manifests.push_back(plugin_granting_all("log", {"log"}));
  // Credentials live in the desktop's credential store, reached through this plug-in.
  manifests.push_back(plugin_granting_all("keyring", {"get", "set", "delete"}));
  return manifests;
}

Capability build_main_capability() {
  Capability c;
  c.identifier = "main-capability";
  c.description = "Main window capabilities";
  c.local = true;
  c.windows = {"main"};
  // Each pattern becomes a remote grant record beside the local one, so the eight patterns here
  // give nine records for a command granted by one entry. Adding a pattern therefore opens all of
  // this capability's commands to the pages it matches.
  c.remote_urls = {"https://asset.localhost/*", "http://asset.localhost/*", "http://localhost:5173/*",
                   "http://localhost/*",        "http://127.0.0.1/*",       "http://127.0.0.1:41600/*",
                   "corvalendix://localhost/*", "corvalendix://*"};
  // The part before the colon names the manifest. Several entries overlap, such as "event:default"
  // and "event:allow-listen"; dropping the narrower one changes no decision as long as the wider
  // one stays.
  for (const char* id : {"builtins:default",
                         "window:allow-close",
                         "window:allow-destroy",
                         "window:allow-set-decorations",
                         "window:allow-set-title",
                         "window:allow-center",
                         "window:allow-request-user-attention",
                         "window:default",
                         "event:allow-listen",
                         "event:allow-emit",
                         "event:default",
                         "dialog:default",
                         "dialog:allow-ask",
                         "dialog:allow-confirm",
                         "dialog:allow-message",
                         "dialog:allow-open",
                         "dialog:allow-save",
                         "path:default",
                         "fs:default",
                         "fs:allow-exists",
                         "fs:allow-mkdir",
                         "fs:allow-read-file",
                         "fs:allow-write-file",
                         "fs:allow-read-dir",
                         "fs:allow-create",
                         "fs:allow-remove",
                         "fs:allow-documents-write-recursive"})
    c.permissions.push_back(CapabilityEntry{id, {}, {}});
  // The paths sit in the entry itself, since the permission it names is empty. resolve() files
  // them under "fs", the text before the colon.
  c.permissions.push_back(
      CapabilityEntry{"fs:scope", {"$DOCUMENT", "$DOCUMENT/**", "$TEMP/wqx_export_*", "$TEMP/wqx_export_*/**"}, {}});
  // With no colon, the identifier is looked up in the application's own manifest.
  c.permissions.push_back(CapabilityEntry{"allow-eagle-and-proxy", {}, {}});
  c.permissions.push_back(CapabilityEntry{"keyring:default", {}, {}});
  return c;
}

// --- Resolution ----------------------------------------------------------------------------

void append_unique(std::vector<std::string>& list, const std::string& value) {
  // Keeps the order of first appearance. The search is linear, which suits lists that are built
  // once.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// What one capability entry grants, each command key once.
struct Expansion {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  // Keyed by plug-in name, or by manifest name where the manifest has no plug-in.
  std::map<std::string, PathScope, std::less<>> scopes;
};

// Works for a permission and for a capability entry alike, as both have scope_allow and scope_deny
// lists.
template <class From>
void add_scope(PathScope& scope, const From& from) {
  for (const auto& path : from.scope_allow) append_unique(scope.allow, path);
  for (const auto& path : from.scope_deny) append_unique(scope.deny, path);
}

// Follows references through manifests and sets down to single permissions, collecting what they
// grant in an Expansion. It holds pointers into the manifest vector given to the constructor, so
// that vector must outlive it and must not be resized meanwhile.
class Resolver {
 public:
  explicit Resolver(const std::vector<Manifest>& manifests) {
    // emplace leaves an existing name in place and reports failure, so a duplicate is an error
    // instead of one manifest silently hiding another.
    for (const auto& m : manifests)
      if (!by_name_.emplace(m.name, &m).second) throw std::invalid_argument("duplicate permission manifest " + m.name);
  }

  // `reference` is "<manifest>:<identifier>" or an identifier of `home`.
  void expand(std::string_view home, std::string_view reference, Expansion& out) {
    // "fs:allow-exists" splits into manifest "fs" and identifier "allow-exists", whatever the home
    // is. A bare "write-all" reached from a set of "fs" stays in "fs".
    std::string_view manifest_name = home;
    std::string_view identifier = reference;
    if (auto colon = reference.find(':'); colon != std::string_view::npos) {
      manifest_name = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    auto it = by_name_.find(manifest_name);
    if (it == by_name_.end()) throw std::invalid_argument("unknown permission manifest " + std::string(manifest_name));
    const Manifest& m = *it->second;

    // Built from the manifest's own name, so a bare and a prefixed reference to the same item
    // compare equal in the cycle check.
    std::string qualified = m.name + ":" + std::string(identifier);
    // The stack holds only the references now being expanded. Reaching one permission twice by
    // separate routes is therefore fine, while a set that leads back to itself throws before the
    // recursion can run on without end.
    if (std::find(stack_.begin(), stack_.end(), qualified) != stack_.end())
      throw std::invalid_argument("permission sets refer to each other in a cycle through " + qualified);
    stack_.push_back(qualified);
    expand_in(m, identifier, qualified, out);
    stack_.pop_back();
  }

 private:
  static std::string key_of(const Manifest& m, const std::string& command) {
    // Gives "plugin:fs|read_file" for a plug-in command and plain "proxy_fetch" for an application
    // one. TableAuthority::check looks up the call's command string unchanged, so callers must use
    // exactly this form.
    return m.plugin ? "plugin:" + *m.plugin + "|" + command : command;
  }

  void expand_in(const Manifest& m, std::string_view identifier, const std::string& qualified, Expansion& out) {
    auto expand_members = [&](const std::vector<std::string>& members) {
      // Passing this manifest's name as home lets its sets list their own members without a
      // prefix.
      for (const auto& member : members) expand(m.name, member, out);
    };
    // "default" is a reserved word, tested before the lists; a permission or set given that
    // identifier would never be reached. An empty default set is valid and grants nothing, unlike
    // a missing one.
    if (identifier == "default") {
      if (!m.default_set) throw std::invalid_argument("permission manifest " + m.name + " has no default set");
      return expand_members(*m.default_set);
    }
    // Permissions are searched before sets, so a permission hides a set with the same identifier.
    auto p = std::find_if(m.permissions.begin(), m.permissions.end(),
                          [&](const Permission& x) { return x.identifier == identifier; });
    if (p != m.permissions.end()) {
      for (const auto& c : p->allow) append_unique(out.allowed, key_of(m, c));
      for (const auto& c : p->deny) append_unique(out.denied, key_of(m, c));
      // The map's index operator creates missing entries, so the test keeps permissions without
      // paths from leaving empty scopes behind.
      if (!p->scope_allow.empty() || !p->scope_deny.empty()) add_scope(out.scopes[m.plugin.value_or(m.name)], *p);
      return;
    }
    auto s = std::find_if(m.sets.begin(), m.sets.end(),
                          [&](const PermissionSet& x) { return x.identifier == identifier; });
    if (s != m.sets.end()) return expand_members(s->members);
    throw std::invalid_argument("unknown permission " + qualified);
  }

  // The transparent comparison lets find take a string_view without making a string first.
  std::map<std::string, const Manifest*, std::less<>> by_name_;
  std::vector<std::string> stack_;
};

// Returns the index of the pattern, adding it only when its text is new. Records store this index
// rather than a pointer because the vector may move its elements as it grows, so patterns must not
// be removed or reordered afterwards.
std::size_t intern_pattern(ResolvedTable& table, const std::string& text) {
  for (std::size_t i = 0; i < table.url_patterns.size(); ++i)
    if (table.url_patterns[i].text() == text) return i;
  auto pattern = UrlPattern::parse(text);
  if (!pattern) throw std::invalid_argument("malformed URL pattern " + text);
  table.url_patterns.push_back(std::move(*pattern));
  return table.url_patterns.size() - 1;
}

// Labels reach fnmatch as C strings, so one holding a NUL could match a shorter pattern.
bool any_glob(const std::vector<std::string>& patterns, const std::string& label) {
  if (label.find('\0') != std::string::npos) return false;
  // An empty pattern list matches no label. With no flags set, "*" also matches slashes and a
  // leading dot.
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return fnmatch(p.c_str(), label.c_str(), 0) == 0; });
}

}  // namespace

const std::vector<Manifest>& app_manifests() {
  // A static local is initialised once, even when several threads arrive together, and the
  // returned reference stays valid until the program ends.
  static const std::vector<Manifest> manifests = build_manifests();
  return manifests;
}

const Capability& main_capability() {
  static const Capability capability = build_main_capability();
  return capability;
}

// Gives every command an entry allows or denies a copy of all the capability's records. In the
// built-in capability, "plugin:event|listen" is reached by "builtins:default",
// "event:allow-listen" and "event:default", so it collects three times nine, or 27 records. The
// repeats are harmless because a check needs only one that applies.
ResolvedTable resolve(const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities) {
  Resolver resolver(manifests);
  ResolvedTable table;
  for (const auto& cap : capabilities) {
    std::vector<GrantRecord> records;
    // The 0 is a filler: readers test the context first and use the pattern index for remote
    // records only.
    if (cap.local)
      records.push_back(GrantRecord{GrantRecord::Context::Local, 0, cap.windows, cap.webviews, std::nullopt});
    for (const auto& url : cap.remote_urls)
      records.push_back(GrantRecord{GrantRecord::Context::Remote, intern_pattern(table, url), cap.windows, cap.webviews,
                                    std::nullopt});

    for (const auto& entry : cap.permissions) {
      Expansion expansion;
      // A fresh expansion per entry keeps this entry's scopes apart until its own paths have been
      // added below.
      resolver.expand(kApplicationManifest, entry.identifier, expansion);
      for (const auto& key : expansion.allowed) {
        auto& list = table.allowed[key];
        list.insert(list.end(), records.begin(), records.end());
      }
      for (const auto& key : expansion.denied) {
        auto& list = table.denied[key];
        list.insert(list.end(), records.begin(), records.end());
      }
      // The owner here is the manifest name, while the expansion uses the plug-in name where there
      // is one. The two meet in one scope because the manifests above give both the same text; a
      // new manifest must do so too.
      if (!entry.scope_allow.empty() || !entry.scope_deny.empty()) {
        auto colon = entry.identifier.find(':');
        std::string owner = colon == std::string::npos ? std::string(kApplicationManifest)
                                                       : entry.identifier.substr(0, colon);
        add_scope(expansion.scopes[owner], entry);
      }
      // Scopes are merged by owner alone, with no tie to window, page or command, so paths from
      // one capability widen the scope for all. For "fs" the built-in entries name the document
      // patterns twice, and four distinct allowed patterns remain.
      for (const auto& [owner, scope] : expansion.scopes) {
        auto& global = table.global_scopes[owner];
        for (const auto& path : scope.allow) append_unique(global.allow, path);
        for (const auto& path : scope.deny) append_unique(global.deny, path);
      }
    }
  }
  return table;
}

const ResolvedTable& resolved_commands() {
  static const ResolvedTable table = resolve(app_manifests(), {main_capability()});
  return table;
}

TableAuthority::TableAuthority(const ResolvedTable& table, std::string_view app_origin)
    : table_(table), app_origin_text_(app_origin) {
  // The origin is parsed once, so a check only compares its parts; the text is kept for
  // page_patterns. A malformed origin throws here and no authority exists.
  auto origin = parse_url(app_origin);
  if (!origin) throw std::invalid_argument("malformed app origin " + std::string(app_origin));
  app_origin_ = std::move(*origin);
}

// Nothing means the call may go ahead; a string is the refusal to report. Whatever finds no
// applicable grant is refused, including an unknown command.
std::optional<std::string> TableAuthority::check(const shell::InvokeCall& call) const {
  // A page URL that cannot be parsed is neither local nor remote, so no record applies to it and
  // the call is refused.
  const auto url = parse_url(call.origin.page_url);
  // Scheme, host and port must all agree; the path plays no part. The same host on another port
  // counts as remote.
  const bool local = url && url->scheme == app_origin_.scheme && url->host == app_origin_.host &&
                     url->port == app_origin_.port;

  auto applies = [&](const GrantRecord& r) {
    // Local and remote exclude each other. A page of the app's origin gets nothing from a remote
    // record even if the URL pattern would match it, and a remote page gets nothing from a local
    // one.
    if (r.context == GrantRecord::Context::Local) {
      if (!local) return false;
    } else if (local || !url || r.url_pattern >= table_.url_patterns.size() ||
               !table_.url_patterns[r.url_pattern].matches(*url)) {
      return false;
    }
    // Either label is enough: a record that names the window covers a call from it whatever the
    // webview is called.
    return any_glob(r.windows, call.origin.window_label) || any_glob(r.webviews, call.origin.webview_label);
  };
  auto refusal = [&] { return "Command " + call.command + " not allowed by ACL"; };

  // Denials come first so that one applicable denial outweighs any number of grants. A denial
  // whose window or page does not fit is ignored.
  if (auto it = table_.denied.find(call.command);
      it != table_.denied.end() && std::any_of(it->second.begin(), it->second.end(), applies))
    return refusal();
  auto it = table_.allowed.find(call.command);
  if (it == table_.allowed.end() || std::none_of(it->second.begin(), it->second.end(), applies)) return refusal();
  return std::nullopt;
}

// Lists the page patterns from which a window could have some command allowed. Denials are not
// consulted, so a listed pattern does not promise that a given command passes check.
std::vector<std::string> TableAuthority::page_patterns(const std::string& window_label) const {
  std::vector<std::string> out;
  for (const auto& [command, records] : table_.allowed) {
    for (const auto& r : records) {
      // A record by webview label covers the window's own view, which carries its label.
      if (!any_glob(r.windows, window_label) && !any_glob(r.webviews, window_label)) continue;
      // The same records recur under many commands, so duplicates are dropped. For "main" the
      // built-in table comes down to at most nine strings: the app origin and eight remote
      // patterns.
      if (r.context == GrantRecord::Context::Local)
        append_unique(out, app_origin_text_ + "/*");
      else if (r.url_pattern < table_.url_patterns.size())
        append_unique(out, table_.url_patterns[r.url_pattern].text());
    }
  }
  return out;
}

std::shared_ptr<const shell::Authority> make_app_authority() {
  // The first call builds manifests, capability and table in turn. The table is a static object,
  // so it outlives the authority made from it.
  return std::make_shared<const TableAuthority>(resolved_commands(), kAppOrigin);
}

}  // namespace corvalendix::config
