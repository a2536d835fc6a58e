/*
 * Finds a command by name in one constant table and runs its body in the row's mode: on the
 * caller's thread, through a one-at-a-time queue on the blocking pool, or as a task of the run
 * time. The body reads its arguments from the call's JSON, does the work or hands it on, and
 * answers through the responder; an exception that leaves the body becomes a rejection. Calls that
 * leave the caller's thread carry their own copy of the arguments but only a reference to the app,
 * so the app must outlive them.
 */
#include "lib/dispatcher.hpp"

#include <array>
#include <functional>
#include <string_view>

#include "commands/cache_commands.hpp"
#include "commands/command_records.hpp"
#include "commands/file_commands.hpp"
#include "commands/file_data_url.hpp"
#include "commands/image_processing.hpp"
#include "commands/memory_info.hpp"
#include "commands/project_export.hpp"
#include "commands/project_import.hpp"
#include "core/args.hpp"
#include "core/blocking_answer.hpp"
#include "core/managed_state.hpp"
#include "core/result.hpp"
#include "local_server/local_server.hpp"
#include "net/dashscope.hpp"
#include "net/downloads.hpp"
#include "net/eagle_check.hpp"
#include "net/fetch_commands.hpp"
#include "proxy_server/proxy_server.hpp"
#include "shell/fs_scope.hpp"
#include "shell/logging.hpp"
#include "shell/work_limit.hpp"

namespace corvalendix::args {

// A batch item read as views into the call's JSON; same fields and texts as WriteBase64BatchItem.
template <>
struct Read<Base64FileRef> {
  // The field numbers follow the order of the list: 0 is path, 1 is base64Data. Large texts are
  // not copied, so the JSON value must outlive the returned views.
  static Base64FileRef from(const json& v) {
    auto f = record_fields(v, "WriteBase64BatchItem", {{"path", "", true}, {"base64Data", "", true}});
    return {field<std::string_view>(f, 0), field<std::string_view>(f, 1)};
  }
};

}  // namespace corvalendix::args

namespace corvalendix {

namespace {

using args::Arguments;
using shell::json;

// Serial: file work off the main thread, one call after another in the order received, so
// answers keep the order the inline commands had.
enum class Mode { Inline, Serial, Task };

// A body reads its arguments, runs, and answers through the responder.
using Body = void (*)(shell::App&, const Arguments&, const shell::Responder&);

// Body is a plain function pointer, so the lambdas in the table cannot capture anything and get
// all they need through their parameters.
struct Command {
  std::string_view name;
  Mode mode;
  Body body;
};

// Gives the download code a way to run blocking work without knowing the app. The returned
// function keeps a reference to the app, not a copy, and lives on after this call.
net::DownloadEnvironment download_env(shell::App& app) {
  return {app.runtime().io(), [&app](std::function<void()> work) { app.runtime().spawn_blocking(std::move(work)); }};
}

// The writing commands touch only what the file-system plug-in's scope allows; an app built
// without a scope writes nowhere.
PathGuard path_guard(shell::App& app) {
  if (!app.states().has<shell::FsScope>())
    return [](const std::string& path) -> Result<shell::BeneathPath> {
      // The path is part of the text, so the page sees which one was refused: "/tmp/a.json" gives
      // "forbidden path: /tmp/a.json".
      return fail(ErrorKind::Forbidden, "forbidden path: " + path);
    };
  return scope_guard(app.state<shell::FsScope>());
}

// One queue for the whole process, made on first use; the language guarantees a single
// initialisation even when threads meet here. The Serial commands share it, so a long batch write
// also delays a later write to an unrelated path. Raising the limit of 1 would let a later call
// overtake an earlier one.
std::shared_ptr<shell::WorkLimit> serial_file_work() {
  static const auto queue = std::make_shared<shell::WorkLimit>(1);
  return queue;
}

// Rows are compared from top to bottom and the first equal name wins, so a second row with the
// same name would never run. A body must take what it needs out of its arguments before it starts
// work that outlives it, because the JSON behind them is only kept until the body returns.
constexpr std::array kCommands = {
    Command{"download_file_bypass_cors", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // The callback holds its own copy of the responder, since it may run after this body
              // and its reference parameter are gone.
              net::download_file_bypass_cors(download_env(app), a.required<std::string>("url"),
                                             [r](Result<json>&& result) { answer(r, std::move(result)); });
            }},
    Command{"fetch_remote_image_base64", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              net::fetch_remote_image_base64(download_env(app), a.required<std::string>("url"),
                                             [r](Result<std::string>&& result) { answer(r, std::move(result)); });
            }},
    Command{"check_eagle_available", Mode::Task,
            [](shell::App& app, const Arguments&, const shell::Responder& r) {
              net::check_eagle_available(app.runtime().io(), [r](Result<bool>&& result) { answer(r, std::move(result)); });
            }},
    Command{"proxy_fetch", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              net::proxy_fetch({app.runtime().io(), {}}, a.required<ProxyFetchArgs>("args"),
                               [r](Result<std::string>&& result) { answer(r, std::move(result)); });
            }},
    Command{"proxy_fetch_raw", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              net::proxy_fetch_raw({app.runtime().io(), {}}, a.required<ProxyFetchArgs>("args"),
                                   [r](Result<net::ProxyFetchRawResponse>&& result) {
                                     // The default conversion would build the JSON straight from
                                     // the result's type; this one goes through net::to_json
                                     // instead.
                                     answer(r, std::move(result), [](const auto& raw) { return net::to_json(raw); });
                                   });
            }},
    Command{"proxy_dashscope_request", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // A braced list is evaluated from left to right, so path is read first and body
              // last, and the first unusable argument decides the error the page gets.
              net::DashScopeRequest request{a.required<std::string>("path"), a.required<std::string>("method"),
                                            a.required<std::map<std::string, std::string>>("headers"),
                                            a.optional<std::string>("body")};
              net::proxy_dashscope_request(app.runtime().io(), net::dashscope_base_url(), std::move(request),
                                           [r](Result<std::string>&& result) { answer(r, std::move(result)); });
            }},
    Command{"write_file_chunked", Mode::Serial,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto path = a.required<std::string>("path");
              // The chunks are views into the argument copy owned by the queued job. They hold
              // because the write ends before this body returns; handing the write on to another
              // thread from here would leave them dangling.
              auto chunks = a.required<std::vector<std::string_view>>("chunks");
              r.answer(write_file_chunked(path, chunks, path_guard(app)));
            }},
    Command{"get_export_temp_file_path", Mode::Serial,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.answer(get_export_temp_file_path()); }},
    Command{"get_export_temp_dir", Mode::Serial,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.answer(get_export_temp_dir()); }},
    Command{"write_base64_to_file", Mode::Serial,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto path = a.required<std::string>("path");
              auto data = a.required<std::string_view>("base64Data");
              r.answer(write_base64_to_file(path, data, path_guard(app)));
            }},
    Command{"write_base64_to_files_batch", Mode::Serial,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto items = a.required<std::vector<Base64FileRef>>("items");
              // Items are written in order and the first failure ends the batch: if item 3 of 5
              // cannot be decoded, files 1 and 2 stay on disk and 4 and 5 are not tried.
              r.answer(write_base64_to_files_batch(items, path_guard(app)));
            }},
    Command{"export_categorized_project", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              ExportRequest request{a.required<std::string>("path"), a.optional<std::string>("payloadJson"),
                                    a.optional<std::string>("payloadJsonPath"),
                                    a.required<std::vector<AssetData>>("assets"),
                                    a.optional<std::vector<AssetFileRef>>("assetFileRefs")};
              // The request is complete before the job is posted, so bad arguments are rejected by
              // run_body and no job starts. The job then owns the request and uses the app
              // reference to emit events while it runs.
              answer_from_blocking_pool(app, r, "export_categorized_project", [&app, request = std::move(request)] {
                return export_categorized_project(
                    request, [&app](const std::string& event, const json& payload) { app.emit(event, payload); });
              });
            }},
    Command{"import_categorized_project", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // An absent streamAssets counts as false.
              ImportRequest request{a.required<std::string>("path"), a.optional<bool>("streamAssets").value_or(false)};
              answer_from_blocking_pool(app, r, "import_categorized_project", [&app, request = std::move(request)] {
                return import_categorized_project(
                    request, [&app](const std::string& event, const json& payload) { app.emit(event, payload); });
              });
            }},
    Command{"read_file_as_base64", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // The capture reads filePath here, on the task's thread, so an error in it is still
              // caught by run_body. The job receives an owned string and no longer depends on the
              // call's JSON.
              answer_from_blocking_pool(app, r, "read_file_as_base64",
                                        [path = a.required<std::string>("filePath")] { return read_file_as_base64(path); });
            }},
    Command{"process_large_data_kelv", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              answer_from_blocking_pool(app, r, "process_large_data_kelv",
                                        [operation = a.required<std::string>("operation"),
                                         data = a.required<std::string>("data"),
                                         options = a.optional<std::string>("options")] {
                                          return process_large_data_kelv(operation, data, options);
                                        });
            }},
    Command{"get_system_memory_info", Mode::Task,
            [](shell::App&, const Arguments&, const shell::Responder& r) { r.resolve(get_system_memory_info()); }},
    Command{"open_folder_in_explorer", Mode::Inline,
            [](shell::App&, const Arguments& a, const shell::Responder& r) {
              r.answer(open_folder_in_explorer(a.required<std::string>("path"), default_folder_opener()));
            }},
    Command{"kelv_cache_set", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // Separate statements fix the order, id before value. Inside one argument list the
              // order would be unspecified, and with it the error reported when both are unusable.
              auto id = a.required<std::string>("id");
              auto value = a.required<std::string>("value");
              kelv_cache_set(app.state<BackendCache>(), std::move(id), std::move(value));
              r.resolve();
            }},
    Command{"kelv_cache_get", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              auto value = kelv_cache_get(app.state<BackendCache>(), a.required<std::string>("id"));
              // A missing entry becomes null and a stored empty text stays "", so the page can
              // tell the two apart.
              r.resolve(value ? json(std::move(*value)) : json(nullptr));
            }},
    Command{"kelv_cache_has", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              r.resolve(kelv_cache_has(app.state<BackendCache>(), a.required<std::string>("id")));
            }},
    Command{"kelv_cache_remove", Mode::Inline,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // True only when an entry was there: removing the same id twice in a row gives true,
              // then false.
              r.resolve(kelv_cache_remove(app.state<BackendCache>(), a.required<std::string>("id")));
            }},
    Command{"kelv_cache_clear", Mode::Inline,
            [](shell::App& app, const Arguments&, const shell::Responder& r) {
              kelv_cache_clear(app.state<BackendCache>());
              r.resolve();
            }},
    Command{"start_local_server", Mode::Task,
            [](shell::App& app, const Arguments& a, const shell::Responder& r) {
              // Waiting for the child to listen takes up to seconds: not on an async worker.
              answer_from_blocking_pool(app, r, "start_local_server", [&app, port = a.optional<std::uint16_t>("port")] {
                // The job has to return an Outcome, so the Result is converted here, in the same
                // way as `answer` does it for the callbacks above.
                return to_outcome(start_local_server(app.state<LocalServerState>(), port));
              });
            }},
    Command{"get_proxy_server_status", Mode::Task,
            [](shell::App& app, const Arguments&, const shell::Responder& r) {
              r.resolve(get_proxy_server_status(app.state<ProxyServerState>()));
            }},
};

// Runs one body and turns an exception into a rejection, so a failed call still gets an answer.
// This covers only what happens before the body returns, such as reading arguments and direct
// work; callbacks and pool jobs that run later are outside this try. Both the arguments and the
// repeated keys must stay alive until then, as they are passed on by reference and by pointer.
void run_body(const Command& command, shell::App& app, const json& arguments,
              const std::vector<shell::RepeatedKey>& repeated_keys, const shell::Responder& responder) {
  try {
    command.body(app, Arguments(arguments, command.name, &repeated_keys), responder);
  } catch (const args::InvalidArgs& e) {
    // Handlers are tried in order, so unusable arguments are answered here without reaching the
    // error log below.
    responder.reject(e.what());
  } catch (const std::exception& e) {
    shell::log("app_lib")->error("command {} failed: {}", command.name, e.what());
    responder.reject(e.what());
  }
}

}  // namespace

// The views refer to string literals in the table, so they stay valid for the whole run.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

// True means that the command was found and started, not that it succeeded; failures travel
// through the responder. For an unknown name the responder is left unused, and answering is up to
// the caller.
bool dispatch_command(shell::App& app, const shell::InvokeCall& call, const shell::Responder& responder) {
  for (const auto& command : kCommands) {
    if (command.name != call.command) continue;
    if (command.mode == Mode::Inline) {
      // Nothing is copied here, because the body returns before the call object can go away. A
      // slow body would hold up the calling thread.
      run_body(command, app, call.args, call.repeated_keys, responder);
    } else if (command.mode == Mode::Serial) {
      auto post = [&app](std::function<void()> job) { app.runtime().spawn_blocking(std::move(job)); };
      // The job may start long after this function has returned, so it copies the arguments,
      // repeated keys and responder. The row can be held by reference because the table exists for
      // the whole run.
      serial_file_work()->submit(post, [&command, &app, args = call.args, repeated = call.repeated_keys, responder] {
        run_body(command, app, args, repeated, responder);
      });
    } else {
      // The whole call moves into the task, argument reading included.
      app.runtime().spawn([&command, &app, args = call.args, repeated = call.repeated_keys, responder] {
        run_body(command, app, args, repeated, responder);
      });
    }
    return true;
  }
  return false;
}

}  // namespace corvalendix
