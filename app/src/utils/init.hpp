#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace tindra::utils::init {

// Builds the main window hidden with the page script, puts back its last place, size and state
// from the store "app_data.json", records later changes there, then shows and focuses it. Runs
// on the main thread; any failure ends the process.
asio::awaitable<void> resolve_setup(framework::App app);

// How the main window is put back: moved to `position`, or centered when there is none; then
// put in full screen, maximized, given `size`, or left at its configured size.
struct WindowRestore {
  enum class State { fullscreen, maximized, sized, unchanged };
  std::optional<framework::PhysicalPosition> position;
  State state = State::unchanged;
  framework::PhysicalSize size;
};

using StoreLookup = std::function<std::optional<nlohmann::json>(const std::string& key)>;

// Reads the stored window state. An entry of an unexpected shape counts as absent; a flag is
// looked up only when the one before it is false.
WindowRestore plan_window_restore(const framework::WindowSettings& settings,
                                  const StoreLookup& lookup);

// Answers about the main window; a failed query counts as "no".
struct WindowQueries {
  std::function<framework::Result<bool>()> is_maximized;
  std::function<framework::Result<bool>()> is_minimized;
  std::function<framework::Result<bool>()> is_fullscreen;
};

using StoreSetter = std::function<void(const std::string& key, nlohmann::json value)>;

// Records the main window's size, position, maximized and full-screen state from one window
// event. Runs on the main thread.
void window_state_handler(const framework::WindowEvent& event, const WindowQueries& window,
                          const StoreSetter& set);

// Brings the main window to the front, or another window when there is no main one. Failures
// are reported on standard error.
void show_window(framework::App& app);

// The single-instance callback: a later launch brings the window to the front; what it handed
// over is not used.
void on_second_launch(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tindra::utils::init
