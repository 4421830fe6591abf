#include "../core_plugins.hpp"

namespace framework::detail {

Plugin window_plugin() {
  Plugin plugin;
  plugin.name = "window";
  return plugin;
}

}  // namespace framework::detail
