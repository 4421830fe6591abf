#pragma once

// What the portable core needs from a platform backend. One backend is compiled in.

#include <functional>
#include <memory>
#include <vector>

#include "app_core.hpp"

namespace framework::backend {

// Prepares the toolkit on the calling thread, which becomes the main thread.
Result<void> initialize();
bool on_main_thread();
// Queues `task` to run on the main thread; tasks run in the order they were posted.
void post(std::function<void()> task);
// Runs `task` now on the main thread, or queues it from any other thread.
void run_on_main(std::function<void()> task);
void run_main_loop();
void quit_main_loop();

// Builds a window and sets the native part of `window`. With a `webview`, the window holds it as
// its own web view, filling the window, and sets its native part; without, the window starts
// empty.
Result<void> create_window(detail::AppCore& app, const std::shared_ptr<detail::WindowCore>& window,
                           const std::shared_ptr<detail::WebviewCore>& webview,
                           const WindowSettings& settings, const std::vector<InitScript>& scripts);

// Builds a web view over the content of `window` at `position` with `size` (physical pixels), and
// sets the native part of `webview`.
Result<void> create_child_webview(detail::AppCore& app, detail::WindowCore& window,
                                  const std::shared_ptr<detail::WebviewCore>& webview,
                                  const WindowSettings& settings,
                                  const std::vector<InitScript>& scripts, PhysicalPosition position,
                                  PhysicalSize size);

}  // namespace framework::backend
