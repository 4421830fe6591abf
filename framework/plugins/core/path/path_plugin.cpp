#include "../core_plugins.hpp"

namespace framework::detail {

Plugin path_plugin() {
  Plugin plugin;
  plugin.name = "path";
  return plugin;
}

}  // namespace framework::detail
