// The program's start: the builder's three callbacks, the context thread, the loop.
#pragma once

#include "base/result.h"
#include "shell/app.h"

namespace quorvel::app {

// The executable's main function.
void app_main();

// Builds and runs the application; the process ends from inside the event loop.
void run();

// Called once by the shell after the configured windows exist.
Outcome setup_hook(shell::App& app);

// Creates and stores the page-load record, sends the first loading status, starts the
// first watchdog.
void setup_app(const shell::App& app);

}  // namespace quorvel::app
