/*
 * Sets up the main window and keeps its geometry in a store. resolve_setup builds the window, asks
 * plan_window_restore how to put back the stored place, size and state, and applies that plan. It
 * then hooks window_state_handler to record later changes under the same keys. Store reads, store
 * writes and window queries reach the two planners as function objects, so neither planner touches
 * the store or the window directly. must turns a failed framework result into fatal.
 */
#include "init.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "../embedded.hpp"
#include "../lib.hpp"
#include "framework/store/plugin.hpp"

namespace tindra::utils::init {
namespace {

using nlohmann::json;

template <class T>
T must(framework::Result<T> result) {
  if (!result) fatal(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Rounds halves away from zero, then clamps into T's range.
template <class T>
T round_clamped(double value) {
  // std::round sends halves away from zero, so 2.5 becomes 3; the bounds then saturate, so 5e9
  // becomes INT32_MAX for std::int32_t and -3 becomes 0 for std::uint32_t.
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

// Two numbers of a stored object, or nothing when it has another shape.
std::optional<std::pair<double, double>> number_pair(const std::optional<json>& entry,
                                                     const char* first, const char* second) {
  // Integer JSON values pass is_number and are read as doubles.
  if (!entry || !entry->is_object()) return std::nullopt;
  auto a = entry->find(first);
  auto b = entry->find(second);
  if (a == entry->end() || b == entry->end() || !a->is_number() || !b->is_number())
    return std::nullopt;
  return std::pair{a->get<double>(), b->get<double>()};
}

bool stored_flag(const StoreLookup& lookup, const char* key) {
  auto entry = lookup(key);
  // A missing or non-boolean entry counts as false.
  return entry && entry->is_boolean() && entry->get<bool>();
}

bool answer(const std::function<framework::Result<bool>()>& query) {
  if (!query) return false;
  auto result = query();
  return result && *result;
}

}  // namespace

WindowRestore plan_window_restore(const framework::WindowSettings& settings,
                                  const StoreLookup& lookup) {
  // A missing or malformed pair becomes zeros, which the positive tests below reject.
  const auto [width, height] =
      number_pair(lookup("window_size"), "width", "height").value_or(std::pair{0.0, 0.0});
  const auto [x, y] =
      number_pair(lookup("window_position"), "x", "y").value_or(std::pair{0.0, 0.0});

  WindowRestore restore;
  // Both coordinates must be strictly positive, so a window stored at x=0 is centered; the event
  // handler never stores such a position either.
  if (x > 0 && y > 0 && !settings.center)
    restore.position =
        framework::PhysicalPosition{round_clamped<std::int32_t>(x), round_clamped<std::int32_t>(y)};
  // Precedence is configured or stored full screen, then configured or stored maximize, then size.
  // The size is kept only in the last case, so {width: 1024.4, height: 768} with no flags gives
  // sized 1024×768.
  if (settings.fullscreen || stored_flag(lookup, "fullscreen")) {
    restore.state = WindowRestore::State::fullscreen;
  } else if (settings.maximized || stored_flag(lookup, "maximized")) {
    restore.state = WindowRestore::State::maximized;
  } else if (width > 0 && height > 0) {
    restore.state = WindowRestore::State::sized;
    restore.size = {round_clamped<std::uint32_t>(width), round_clamped<std::uint32_t>(height)};
  }
  return restore;
}

void window_state_handler(const framework::WindowEvent& event, const WindowQueries& window,
                          const StoreSetter& set) {
  using framework::WindowEventKind;
  if (event.kind == WindowEventKind::resized) {
    const auto [width, height] = event.size;
    // While maximized, only the flag changes, which keeps the last normal size for the next start;
    // a zero size or a minimized window records only the full-screen flag.
    if (answer(window.is_maximized)) {
      set("maximized", true);
    } else if (width != 0 && height != 0 && !answer(window.is_minimized)) {
      set("window_size", json{{"width", width}, {"height", height}});
      set("maximized", false);
    }
    set("fullscreen", answer(window.is_fullscreen));
  } else if (event.kind == WindowEventKind::moved) {
    const auto [x, y] = event.position;
    // plan_window_restore ignores non-positive positions anyway; positions of a minimized or
    // maximized window are skipped so the normal place is kept.
    if (x <= 0 || y <= 0) return;
    if (answer(window.is_minimized) || answer(window.is_maximized)) return;
    set("window_position", json{{"x", x}, {"y", y}});
  }
}

asio::awaitable<void> resolve_setup(framework::App app) {
  auto settings = must(framework::parse_window_settings(scripts::main_window_config));
  framework::Window window = must(app.build_window(
      settings, {framework::InitScript{std::string(scripts::page_init_script), true}}));

  auto stores = framework::store::registry(app);
  if (!stores) fatal("the store plug-in is not set up");
  // The same store is read for the restore and written by the event handler below.
  std::shared_ptr<framework::store::Store> store = must(stores->open("app_data.json"));

  const WindowRestore restore =
      plan_window_restore(settings, [&](const std::string& key) { return store->get(key); });
  if (restore.position)
    must(window.set_outer_position(*restore.position));
  else
    must(window.center());
  switch (restore.state) {
    case WindowRestore::State::fullscreen:
      must(window.set_fullscreen(true));
      break;
    case WindowRestore::State::maximized:
      must(window.maximize());
      break;
    case WindowRestore::State::sized:
      must(window.set_inner_size(restore.size));
      break;
    case WindowRestore::State::unchanged:
      break;
  }

  // Each query captures window by value, and the event callback captures the store's shared_ptr,
  // so the store stays open as long as the callback is held.
  WindowQueries queries{
      .is_maximized = [window] { return window.is_maximized(); },
      .is_minimized = [window] { return window.is_minimized(); },
      .is_fullscreen = [window] { return window.is_fullscreen(); },
  };
  window.on_window_event([queries, store](const framework::WindowEvent& event) {
    window_state_handler(event, queries, [&](const std::string& key, json value) {
      store->set(key, std::move(value));
    });
  });
  must(window.show());
  must(window.set_focus());
  co_return;
}

void show_window(framework::App& app) {
  if (auto main = app.get_window("main")) {
    // A failed unminimize skips the focus attempt.
    if (auto done = main->unminimize(); !done) {
      std::cerr << "Sorry, can't unminimize window: " << done.error() << '\n';
      return;
    }
    if (auto done = main->set_focus(); !done)
      std::cerr << "Sorry, can't focus window: " << done.error() << '\n';
    return;
  }
  // Without a window labelled "main", the first of app.windows() is focused instead, without
  // unminimizing.
  auto windows = app.windows();
  if (windows.empty()) {
    std::cerr << "Sorry, no window found\n";
    return;
  }
  if (auto done = windows.front().set_focus(); !done)
    std::cerr << "Can't Bring Window to Focus: " << done.error() << '\n';
}

void on_second_launch(framework::App& app, std::vector<std::string>, std::string) {
  show_window(app);
}

}  // namespace tindra::utils::init
