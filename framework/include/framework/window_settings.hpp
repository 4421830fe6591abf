#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

enum class Theme { light, dark };

// A window's configuration, as read from a JSON object with camel-case keys. Sizes are logical
// pixels. Options that one platform cannot honour are still carried, so the record reads the
// same everywhere.
struct WindowSettings {
  std::string label = "main";
  std::string title = "Kelvadore";
  std::string url = "tindra://localhost/";
  std::string user_agent;
  double width = 800;
  double height = 600;
  std::optional<Theme> theme;
  bool resizable = true;
  bool fullscreen = false;
  bool maximized = false;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool decorations = true;
  bool transparent = false;
  std::string title_bar_style = "Visible";
  bool visible = true;
  bool focus = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool center = false;
  bool shadow = true;
  bool skip_taskbar = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> parent;
  bool drag_drop_enabled = true;
  bool browser_extensions_enabled = false;
  bool devtools = false;
  bool content_protected = false;
  bool hidden_title = false;
  bool incognito = false;
  std::optional<std::string> proxy_url;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  bool accept_first_mouse = false;
  bool create = true;
  // "#rrggbb" or "#rrggbbaa".
  std::optional<std::string> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
};

// Reads settings from JSON text. Absent keys keep their defaults; a key of the wrong type is an
// error naming the key.
Result<WindowSettings> parse_window_settings(std::string_view json_text);
Result<WindowSettings> window_settings_from_json(const nlohmann::json& object);

}  // namespace framework
