#pragma once

// Windows and web views that pages create: their options, addresses and building.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "../../../src/app_core.hpp"

namespace framework::detail {

// A window a page asks for: the window settings (logical pixels) and where to put it.
struct WindowOptions {
  WindowSettings settings;
  // The outer position in logical pixels; without it the window manager places the window.
  std::optional<std::pair<double, double>> position;
};

// Reads the options object of a new window labelled `label`: the keys of the window settings
// plus "x" and "y". Absent options give the defaults. The error says what was wrong.
Result<WindowOptions> read_window_options(const nlohmann::json& options, const std::string& label);

// The address a new web view loads for the "url" a page gives: an address with one of the
// schemes http, https, file, about or the application's own stands as it is; any other text is
// a path in the application's own files. Other schemes (javascript:, data:, ...) are refused.
Result<std::string> resolve_page_url(std::string_view url);

// Builds the window a page asked for, with or without a web view of its own, places it and shows
// it when its options say so. Main thread only.
Result<std::shared_ptr<WindowCore>> open_window(AppCore& app, const WindowOptions& options,
                                                bool with_webview);

}  // namespace framework::detail
