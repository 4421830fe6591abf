#include "../core_plugins.hpp"

namespace framework::detail {

Plugin webview_plugin() {
  Plugin plugin;
  plugin.name = "webview";
  return plugin;
}

}  // namespace framework::detail
