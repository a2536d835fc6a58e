#include "lib/window_events.hpp"

#include "shell/logging.hpp"

namespace corvalendix {

void on_main_window_event(shell::App& app, const std::weak_ptr<shell::Window>&, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  shell::log("app_lib")->info("Close requested - preventing default");
  event.prevent();
  try {
    app.emit(kCloseRequestedEvent, shell::json::object());
  } catch (const std::exception& e) {
    // The window stays open either way; the page may ask again.
    shell::log("app_lib")->warn("cannot announce the close request: {}", e.what());
  }
}

}  // namespace corvalendix
