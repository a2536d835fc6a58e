#include "lib/setup.hpp"

#include "builtin_proxy/builtin_proxy.hpp"
#include "config/app_context.hpp"
#include "core/managed_state.hpp"
#include "lib/window_events.hpp"
#include "proxy_server/proxy_server.hpp"

namespace corvalendix {

shell::WindowConfig main_window_config() {
  shell::WindowConfig c;
  c.label = kMainWindowLabel;
  c.url = "index.html";
  c.title = std::string(config::kProductName);
  c.width = 1280;
  c.height = 720;
  c.min_width = 800;
  c.min_height = 600;
  return c;
}

std::optional<std::string> setup_application(shell::App& app) {
  // Never awaited: whether the proxy could bind its port shows only in the log.
  app.runtime().spawn([&app] { run_builtin_proxy(app.runtime()); });
  // The page's DashScope models call 127.0.0.1:9527 and the app frame waits for its status, so
  // the API proxy is listening before the window opens.
  start_proxy_server(app.runtime().io(), app.state<ProxyServerState>());

  if (app.get_window(kMainWindowLabel)) return std::nullopt;
  std::string error;
  auto window = app.build_window(main_window_config(), &error);
  if (!window) return error;
  std::weak_ptr<shell::Window> handle = window;
  window->on_event([&app, handle](const shell::WindowEvent& event) { on_main_window_event(app, handle, event); });
  return std::nullopt;
}

}  // namespace corvalendix
