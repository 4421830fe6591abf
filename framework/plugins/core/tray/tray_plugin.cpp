#include "../core_plugins.hpp"

namespace framework::detail {

Plugin tray_plugin() {
  Plugin plugin;
  plugin.name = "tray";
  return plugin;
}

}  // namespace framework::detail
