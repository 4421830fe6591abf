#pragma once

// The framework's own plug-ins. Each is named after the prefix of its commands
// ("plugin:window|set_title" goes to "window") and may use the framework's internals.

#include <vector>

#include "../../src/app_core.hpp"

namespace framework::detail {

Plugin path_plugin();
Plugin window_plugin();
Plugin webview_plugin();
Plugin app_plugin();
Plugin resources_plugin();
Plugin image_plugin();
Plugin menu_plugin();
Plugin tray_plugin();

// Every core plug-in in the order the application adds them (the event plug-in is part of the
// bridge itself).
std::vector<Plugin> core_plugins();

}  // namespace framework::detail
