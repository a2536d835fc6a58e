// The close hand-over: the main window never closes by itself; the page decides.
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace corvalendix {

// The event announced to pages when the user asks to close the window.
inline constexpr const char* kCloseRequestedEvent = "corvalendix://close-requested";

void on_main_window_event(shell::App& app, const std::weak_ptr<shell::Window>& window, const shell::WindowEvent& event);

}  // namespace corvalendix
