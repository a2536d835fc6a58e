/*
 * Answers path questions from the page: splitting, joining and normalising path text, and locating
 * base folders. A call passes from the plug-in to run_path_command, which filters unknown commands
 * and turns exceptions into error answers, and then to run, which reads the arguments and computes
 * the result. Path text is handled lexically, so links are not followed and the paths need not
 * exist.
 */
#include "shell/path_plugin.hpp"

#include <system_error>
#include <vector>

#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/xdg.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The size test keeps the root: "/a//" becomes "/a", but "//" becomes "/" and not an empty string.
std::string strip_trailing_separators(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Lexically normal, without a trailing separator; "." for an empty result.
std::string normal_text(const fs::path& p) {
  // Normalising "a/b/../c/" gives "a/c/", and the strip then leaves "a/c".
  std::string out = strip_trailing_separators(p.lexically_normal().string());
  return out.empty() ? "." : out;
}

std::vector<std::string> path_list(const ArgReader& a) {
  const json& v = a.required("paths");
  if (!v.is_array()) a.fail("paths", "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) a.fail("paths", "expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Later absolute parts replace what came before, as a shell's `cd` would.
fs::path joined(fs::path start, const std::vector<std::string>& parts) {
  // Empty parts are skipped because appending an empty path would add a trailing separator. With
  // "/a", "b" and "/c" the result is "/c".
  for (const auto& part : parts)
    if (!part.empty()) start /= part;
  return start;
}

// The trailing separator goes first, since filename() of "/a/b/" is empty while that of "/a/b" is
// "b". The root has no name and gives an empty string.
std::string file_name(const std::string& path) {
  std::string p = strip_trailing_separators(path);
  return p == "/" ? std::string() : fs::path(p).filename().string();
}

Outcome run(std::string_view command, const ArgReader& a, const std::string& identifier) {
  if (command == "basename") {
    auto path = a.text("path");
    auto name = file_name(path);
    if (name.empty()) return Outcome::err("cannot get the base name of path: " + path);
    // The suffix is cut just when something remains: "note.txt" with ".txt" gives "note", but a
    // file named ".txt" keeps its name.
    if (auto ext = a.opt_text("ext"); ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
      name.resize(name.size() - ext->size());
    return Outcome::ok(name);
  }
  if (command == "dirname") {
    auto path = a.text("path");
    std::string p = strip_trailing_separators(path);
    fs::path parent = fs::path(p).parent_path();
    // A bare name such as "a" has no parent and is an error, while "/a" has the parent "/".
    if (p.empty() || p == "/" || parent.empty()) return Outcome::err("cannot get the parent folder of path: " + path);
    return Outcome::ok(parent.string());
  }
  if (command == "extname") {
    auto path = a.text("path");
    auto ext = fs::path(file_name(path)).extension().string();
    // An extension of one character is the lone dot of a name like "a.", which counts as none.
    // "a.tar.gz" gives "gz", and a dot file such as ".profile" has no extension.
    if (ext.size() < 2) return Outcome::err("cannot get the extension of path: " + path);
    return Outcome::ok(ext.substr(1));
  }
  if (command == "is_absolute") return Outcome::ok(fs::path(a.text("path")).is_absolute());
  // Joining starts from an empty path, so relative parts stay relative; "resolve" starts from the
  // working folder instead.
  if (command == "join") return Outcome::ok(normal_text(joined({}, path_list(a))));
  if (command == "normalize") return Outcome::ok(normal_text(a.text("path")));
  if (command == "resolve") {
    auto parts = path_list(a);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return Outcome::err("cannot read the working folder with error: " + ec.message());
    return Outcome::ok(normal_text(joined(cwd, parts)));
  }
  if (command == "resolve_directory") {
    auto name = a.text("directory");
    auto base = base_directory(name, identifier);
    // fail throws, so base holds a value from here on.
    if (!base) a.fail("directory", "unknown base folder \"" + name + "\"");
    std::vector<std::string> rest;
    if (auto path = a.opt_text("path")) rest.push_back(*path);
    return Outcome::ok(normal_text(joined(*base, rest)));
  }
  // Reached just when kCommands lists a name that has no branch above; run_path_command turns the
  // exception into an error answer.
  throw std::logic_error("path command without an answer");
}

// Must name the same commands as the branches of run: a command missing here is reported as
// unknown before run is tried.
constexpr std::string_view kCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                          "join",     "normalize", "resolve", "resolve_directory"};

class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }
  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    auto outcome = run_path_command(command, call.args, app.context().config.identifier);
    if (!outcome) return false;
    r.answer(std::move(*outcome));
    return true;
  }
};

}  // namespace

std::optional<fs::path> base_directory(std::string_view name, const std::string& identifier) {
  if (name == "Document") return xdg_user_dir("DOCUMENTS", "Documents");
  if (name == "Download") return xdg_user_dir("DOWNLOAD", "Downloads");
  if (name == "Desktop") return xdg_user_dir("DESKTOP", "Desktop");
  if (name == "Picture") return xdg_user_dir("PICTURES", "Pictures");
  if (name == "Video") return xdg_user_dir("VIDEOS", "Videos");
  if (name == "Audio") return xdg_user_dir("MUSIC", "Music");
  if (name == "Home") return home_dir();
  if (name == "Temp") {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    // The lookup also fails when the configured temporary folder is not an existing directory;
    // "/tmp" then stands in.
    return ec ? fs::path("/tmp") : temp;
  }
  // Both names lead to the same folder here.
  if (name == "AppData" || name == "AppLocalData") return xdg_data_home() / identifier;
  if (name == "AppCache") return xdg_cache_home() / identifier;
  // Where the log plug-in writes the application's log file.
  if (name == "AppLog") return xdg_state_home() / identifier / "logs";
  return std::nullopt;
}

std::optional<Outcome> run_path_command(std::string_view command, const json& args, const std::string& identifier) {
  bool known = false;
  // Names are checked before any argument is read, so an unknown command yields nothing rather
  // than an argument error, and the caller can report it as not found.
  for (auto c : kCommands) known = known || c == command;
  if (!known) return std::nullopt;
  try {
    return run(command, ArgReader(command, args), identifier);
  } catch (const ArgError& e) {
    // An argument error already carries its full text and passes unchanged. This handler must stay
    // ahead of the next one, which would also match it and add a prefix.
    return Outcome::err(e.what());
  } catch (const std::exception& e) {
    return Outcome::err("path command `" + std::string(command) + "` failed: " + e.what());
  }
}

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace shell
