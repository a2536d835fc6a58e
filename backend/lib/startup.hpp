// What the process runs when it starts.
#pragma once

namespace corvalendix {

// Sets up the engine environment, builds the application on the shell and runs the event
// loop until the last window is gone; then ends the process. `--automation` lets a WebDriver
// session drive the main window.
[[noreturn]] void start_application(int argc, char** argv);

}  // namespace corvalendix
