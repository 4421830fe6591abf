/*
 * Turns a page's request for a new window into a native window. read_window_options checks the
 * options map and the optional "x"/"y" pair. resolve_page_url decides what address a web view may
 * load. open_window builds the window hidden, moves it to the requested place in physical pixels,
 * and only then shows it if the options ask for it.
 */
#include "window_options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "framework/caller_origin.hpp"
#include "framework/text.hpp"

namespace framework::detail {

using nlohmann::json;

Result<WindowOptions> read_window_options(const json& options, const std::string& label) {
  // Null options become an empty map, so absent options give the defaults. The label argument is
  // written over any "label" key the page sent, before the settings are read from the map.
  json object = options.is_null() ? json::object() : options;
  if (!object.is_object()) return fail("the window options must be a map");
  object["label"] = label;
  auto settings = window_settings_from_json(object);
  if (!settings) return fail(settings.error());
  WindowOptions read{.settings = std::move(*settings), .position = std::nullopt};
  const auto x = object.find("x");
  const auto y = object.find("y");
  const bool has_x = x != object.end() && !x->is_null();
  const bool has_y = y != object.end() && !y->is_null();
  // Both coordinates or neither: {"x": 10} alone is refused rather than placing the window on one
  // axis only.
  if (has_x != has_y) return fail("window options \"x\" and \"y\" go together");
  if (has_x) {
    // A number that is not finite, such as infinity, is refused here, before it can reach the
    // scaling and rounding in open_window.
    if (!x->is_number() || !y->is_number() || !std::isfinite(x->get<double>()) ||
        !std::isfinite(y->get<double>()))
      return fail("window options \"x\" and \"y\" must be numbers");
    read.position = std::pair{x->get<double>(), y->get<double>()};
  }
  return read;
}

Result<std::string> resolve_page_url(std::string_view url) {
  // A scheme is letters, digits, "+", "-" and "." before the first ":", starting with a letter.
  const auto colon = url.find(':');
  const auto is_scheme = [&] {
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
      return false;
    for (char c : url.substr(0, colon))
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
        return false;
    return true;
  };
  if (is_scheme()) {
    std::string scheme(url.substr(0, colon));
    // Lower-cased so that "HTTPS:" and "https:" are judged alike; the address itself is returned
    // with its original case.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::array<std::string_view, 5> allowed = {"http", "https", "file", "about",
                                                     app_protocol_scheme};
    if (std::ranges::find(allowed, scheme) == allowed.end())
      return fail(framework::format("web views cannot load {} addresses", scheme));
    return std::string(url);
  }
  while (url.starts_with('/')) url.remove_prefix(1);
  return framework::format("{}/{}", app_protocol_origin, url);
}

Result<std::shared_ptr<WindowCore>> open_window(AppCore& app, const WindowOptions& options,
                                                bool with_webview) {
  // Built hidden, so that it never shows at the window manager's place before its own.
  WindowSettings settings = options.settings;
  settings.visible = false;
  auto window = app.create_window(settings, with_webview, {});
  if (!window) return fail(window.error());
  NativeWindow& native = *(*window)->native;
  if (options.position) {
    const double scale = native.scale_factor();
    const auto [x, y] = *options.position;
    // Logical pixels times the scale factor, rounded and clamped to the 32-bit range. For example,
    // x = 100.4 at scale 1.5 gives 150.6, which becomes 151.
    const auto clamp = [](double value) {
      return static_cast<std::int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
    };
    if (auto moved = native.set_outer_position({clamp(x * scale), clamp(y * scale)}); !moved)
      return fail(moved.error());
  }
  // The window was built hidden, so it is shown here after it has been moved, and only if the
  // page's settings asked for visibility.
  if (options.settings.visible) {
    if (auto shown = native.show(); !shown) return fail(shown.error());
  }
  return window;
}

}  // namespace framework::detail
