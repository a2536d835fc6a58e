#include "lib/dispatcher.hpp"

#include <array>
#include <functional>
#include <string_view>

#include "lib/args.hpp"
#include "lib/cache_commands.hpp"
#include "lib/command_records.hpp"
#include "lib/file_commands.hpp"
#include "lib/managed_state.hpp"
#include "lib/memory_info.hpp"
#include "shell/fs_scope.hpp"
#include "shell/logging.hpp"

namespace corvalendix::args {

// A batch item read as views into the call's JSON; same fields and texts as WriteBase64BatchItem.
template <>
struct Read<Base64FileRef> {
  static Base64FileRef from(const json& v) {
    auto f = record_fields(v, "WriteBase64BatchItem", {{"path", "", true}, {"base64Data", "", true}});
    return {field<std::string_view>(f, 0), field<std::string_view>(f, 1)};
  }
};

}  // namespace corvalendix::args

namespace corvalendix {

namespace {

using shell::json;
using args::Arguments;

enum class Mode { Inline, Task };

// A body reads its arguments, runs, and answers through the responder.
using Body = void (*)(shell::App&, const Arguments&, const shell::Responder&);

struct Command {
  std::string_view name;
  Mode mode;
  Body body;
};

// Bodies whose work is not built yet still check their arguments, so callers get the same
// argument errors they will get later.
void not_built(std::string_view name, const shell::Responder& r) {
  r.reject("not implemented yet: " + std::string(name));
}

// The writing commands touch only what the file-system plug-in's scope allows; an app built
// without a scope writes nowhere.
PathGuard path_guard(shell::App& app) {
  if (!app.states().has<shell::FsScope>())
    return [](const std::string& path) { return std::optional<std::string>("forbidden path: " + path); };
  const auto& scope = app.state<shell::FsScope>();
  return [&scope](const std::string& path) { return scope.check(path); };
}

constexpr std::array kCommands = {
    Command{"download_file_bypass_cors", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("url");
              not_built("download_file_bypass_cors", r);
            }},
    Command{"fetch_remote_image_base64", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("url");
              not_built("fetch_remote_image_base64", r);
            }},
    Command{"check_eagle_available", Mode::Task,
            [](shell::App&, const Arguments&, const shell::Responder& r) { not_built("check_eagle_available", r); }},
    Command{"proxy_fetch", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<ProxyFetchArgs>("args");
              not_built("proxy_fetch", r);
            }},
    Command{"proxy_fetch_raw", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<ProxyFetchArgs>("args");
              not_built("proxy_fetch_raw", r);
            }},
    Command{"proxy_dashscope_request", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("path");
              a.required<std::string>("method");
              a.required<std::map<std::string, std::string>>("headers");
              a.optional<std::string>("body");
              not_built("proxy_dashscope_request", r);
            }},
    Command{"write_file_chunked", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto path = a.required<std::string>("path");
              auto chunks = a.required<std::vector<std::string_view>>("chunks");
              r.answer(write_file_chunked(path, chunks, path_guard(app)));
            }},
    Command{"get_export_temp_file_path", Mode::Inline,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.answer(get_export_temp_file_path()); }},
    Command{"get_export_temp_dir", Mode::Inline,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.answer(get_export_temp_dir()); }},
    Command{"write_base64_to_file", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto path = a.required<std::string>("path");
              auto data = a.required<std::string_view>("base64Data");
              r.answer(write_base64_to_file(path, data, path_guard(app)));
            }},
    Command{"write_base64_to_files_batch", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto items = a.required<std::vector<Base64FileRef>>("items");
              r.answer(write_base64_to_files_batch(items, path_guard(app)));
            }},
    Command{"export_categorized_project", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("path");
              a.optional<std::string>("payloadJson");
              a.optional<std::string>("payloadJsonPath");
              a.required<std::vector<AssetData>>("assets");
              a.optional<std::vector<AssetFileRef>>("assetFileRefs");
              not_built("export_categorized_project", r);
            }},
    Command{"import_categorized_project", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("path");
              a.optional<bool>("streamAssets");
              not_built("import_categorized_project", r);
            }},
    Command{"read_file_as_base64", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("filePath");
              not_built("read_file_as_base64", r);
            }},
    Command{"process_large_data_kelv", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.required<std::string>("operation");
              a.required<std::string>("data");
              a.optional<std::string>("options");
              not_built("process_large_data_kelv", r);
            }},
    Command{"get_system_memory_info", Mode::Task,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.resolve(get_system_memory_info()); }},
    Command{"open_folder_in_explorer", Mode::Inline,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              r.answer(open_folder_in_explorer(a.required<std::string>("path"), default_folder_opener()));
            }},
    Command{"kelv_cache_set", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto id = a.required<std::string>("id");
              auto value = a.required<std::string>("value");
              kelv_cache_set(app.state<BackendCache>(), std::move(id), std::move(value));
              r.resolve();
            }},
    Command{"kelv_cache_get", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto value = kelv_cache_get(app.state<BackendCache>(), a.required<std::string>("id"));
              r.resolve(value ? json(std::move(*value)) : json(nullptr));
            }},
    Command{"kelv_cache_has", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              r.resolve(kelv_cache_has(app.state<BackendCache>(), a.required<std::string>("id")));
            }},
    Command{"kelv_cache_remove", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              r.resolve(kelv_cache_remove(app.state<BackendCache>(), a.required<std::string>("id")));
            }},
    Command{"kelv_cache_clear", Mode::Inline,
            [](shell::App& app, const Arguments&, const shell::Responder& r) {
              kelv_cache_clear(app.state<BackendCache>());
              r.resolve();
            }},
    Command{"start_local_server", Mode::Task,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              a.optional<std::uint16_t>("port");
              not_built("start_local_server", r);
            }},
    Command{"get_proxy_server_status", Mode::Task,
            [](shell::App& app, const Arguments&, const shell::Responder& r) {
              auto& state = app.state<ProxyServerState>();
              std::uint16_t port;
              {
                std::lock_guard lock(state.port_lock);
                port = state.port;
              }
              r.resolve(json{{"running", true}, {"port", port}, {"url", "http://127.0.0.1:" + std::to_string(port)}});
            }},
};

void run_body(const Command& command, shell::App& app, const json& arguments, const shell::Responder& responder) {
  try {
    command.body(app, Arguments(arguments, command.name), responder);
  } catch (const args::InvalidArgs& e) {
    responder.reject(e.what());
  } catch (const std::exception& e) {
    shell::log("app_lib")->error("command {} failed: {}", command.name, e.what());
    responder.reject(e.what());
  }
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

bool dispatch_command(shell::App& app, const shell::InvokeCall& call, const shell::Responder& responder) {
  for (const auto& command : kCommands) {
    if (command.name != call.command) continue;
    if (command.mode == Mode::Inline) {
      run_body(command, app, call.args, responder);
    } else {
      // The whole call moves into the task, argument reading included.
      app.runtime().spawn([&command, &app, args = call.args, responder] { run_body(command, app, args, responder); });
    }
    return true;
  }
  return false;
}

}  // namespace corvalendix
