#include "../core_plugins.hpp"

namespace framework::detail {

Plugin image_plugin() {
  Plugin plugin;
  plugin.name = "image";
  return plugin;
}

}  // namespace framework::detail
