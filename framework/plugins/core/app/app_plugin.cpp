#include "../core_plugins.hpp"

namespace framework::detail {

Plugin app_plugin() {
  Plugin plugin;
  plugin.name = "app";
  return plugin;
}

}  // namespace framework::detail
