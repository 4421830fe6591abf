#pragma once

#include "framework/app.hpp"

namespace tindra {

// Assembles the application and runs it on the calling thread, which must be the main thread.
// Never returns: the process ends with the application's exit status.
[[noreturn]] void run();

// The application menu: one Edit menu with the standard editing items.
framework::Result<framework::Menu> build_menu(framework::App& app);

// Builds and shows the main window once the main loop is ready.
framework::Result<void> setup_hook(framework::App& app);

// Ends the process as a failed run: one report on standard error, exit status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tindra
