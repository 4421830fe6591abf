/*
 * Builds the core plug-ins in a fixed order: path, window, web view, app, resources, image, menu
 * and tray, one for each command prefix.
 */
#include "core_plugins.hpp"

namespace framework::detail {

std::vector<Plugin> core_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(path_plugin());
  plugins.push_back(window_plugin());
  plugins.push_back(webview_plugin());
  plugins.push_back(app_plugin());
  plugins.push_back(resources_plugin());
  plugins.push_back(image_plugin());
  plugins.push_back(menu_plugin());
  plugins.push_back(tray_plugin());
  return plugins;
}

}  // namespace framework::detail
