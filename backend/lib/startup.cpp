/*
 * Runs the process from its first step to its exit: it prepares the environment, wires plugins and
 * shared state into one builder, builds the context and enters the event loop. One file scope
 * object is shared by the file plugin, the dialog callback and the managed state, so a folder
 * picked in a dialog widens what the others see. Fatal failures print to stderr and exit with 1,
 * while lesser ones are logged and start-up goes on.
 */
#include "lib/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "builtin_proxy/builtin_proxy.hpp"
#include "config/app_context.hpp"
#include "core/managed_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/engine_env.hpp"
#include "lib/log_settings.hpp"
#include "lib/setup.hpp"
#include "net/loopback_server.hpp"
#include "shell/app.hpp"
#include "shell/fs_scope.hpp"
#include "shell/gtk_plugins.hpp"
#include "shell/keyring.hpp"
#include "shell/logging.hpp"
#include "shell/plugins.hpp"

namespace corvalendix {

namespace {

// 8 * 1024 * 1024 is 8388608 bytes; the two failure messages below spell the size out as 8 MiB and
// must change with it.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// std::exit runs static destructors but does not unwind the callers, so their locals are not
// destroyed.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// Carries the result from the worker thread back to its creator. It has no lock: the creator reads
// it only after pthread_join, which orders the two threads.
struct ContextJob {
  std::shared_ptr<const shell::Context> context;
  std::string error;
};

// The context's construction runs on a thread of its own with a deep stack.
std::shared_ptr<const shell::Context> build_context_on_big_stack() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0)
    die("failed to create a thread with an 8 MiB stack for the application context");
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ContextJob*>(p);
        try {
          // An exception must not leave a thread's entry function, as that would terminate the
          // process, so both handlers turn it into text for the creator.
          j->context = config::build_app_context();
        } catch (const std::exception& e) {
          j->error = e.what();
        } catch (...) {
          j->error = "unknown error";
        }
        return nullptr;
      },
      &job);
  // The attributes matter only while the thread is being created, so they can go before the join.
  pthread_attr_destroy(&attr);
  if (rc != 0) die("failed to create a thread with an 8 MiB stack for the application context");
  // A null context counts as failure even without an exception; the message then has no detail
  // after it.
  if (pthread_join(thread, nullptr) != 0 || !job.context)
    die("the generated application context failed during creation" + (job.error.empty() ? "" : ": " + job.error));
  return job.context;
}

// Automated runs answer dialogs from CORVALENDIX_DIALOG_ANSWERS ({"open": path, ...});
// a normal run always shows them.
std::optional<shell::json> scripted_dialog_answers(const shell::RunOptions& options) {
  const char* text = std::getenv("CORVALENDIX_DIALOG_ANSWERS");
  if (!options.automation || !text) return std::nullopt;
  // With exceptions turned off, malformed text yields a value that is not an object, so it ends at
  // the same check as valid JSON of another kind, such as [].
  auto answers = shell::json::parse(text, nullptr, false);
  if (!answers.is_object()) die("CORVALENDIX_DIALOG_ANSWERS is not a JSON object");
  return answers;
}

}  // namespace

void start_application(int argc, char** argv) {
  if (auto set = set_engine_environment(); !set) die(set.error().message);
  // The loopback servers take a descriptor per client and one per upstream.
  if (auto raised = net::raise_descriptor_limit(); !raised)
    shell::log("app_lib")->warn("Descriptor limit kept: {}", raised.error().message);

  shell::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  shell::Builder builder;
  builder.options(options);

  // The folders the page may touch; dialogs widen it with every pick, remembered across runs.
  auto fs_scope = std::make_shared<shell::FsScope>();
  // A failure is kept here and logged only once the log plugin has been added; it does not stop
  // the start.
  auto seed_error = shell::seed_default_scope(*fs_scope, std::string(config::kIdentifier));
  auto remember = [fs_scope](const std::string& path, bool is_dir) {
    if (auto e = fs_scope->remember_pick(path, is_dir)) shell::log("app_lib")->warn("{}", *e);
  };
  builder.plugin(shell::make_fs_plugin(fs_scope))
      .plugin(shell::make_dialog_plugin(remember, scripted_dialog_answers(options)))
      .plugin(shell::make_http_plugin())
      .plugin(shell::make_log_plugin(app_log_settings()))
      .plugin(shell::make_keyring_plugin(std::make_shared<shell::Keyring>(std::string(config::kIdentifier))));
  if (seed_error) shell::log("app_lib")->warn("{}", *seed_error);

  // setup_application asks the app for ProxyServerState, so the states are registered before run.
  builder.manage(std::make_shared<LocalServerState>())
      .manage(std::make_shared<ProxyServerState>())
      .manage(std::make_shared<BackendCache>())
      .manage(fs_scope);

  auto context = build_context_on_big_stack();

  builder.invoke_handler(dispatch_command).setup(setup_application);

  if (auto error = builder.run(context)) die("error while running the application: " + *error);
  std::exit(0);
}

}  // namespace corvalendix
