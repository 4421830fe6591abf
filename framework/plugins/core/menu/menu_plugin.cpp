#include "../core_plugins.hpp"

namespace framework::detail {

Plugin menu_plugin() {
  Plugin plugin;
  plugin.name = "menu";
  return plugin;
}

}  // namespace framework::detail
