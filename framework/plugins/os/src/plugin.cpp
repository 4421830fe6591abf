/*
 * Builds the os plug-in, which sets only its name.
 */
#include "framework/os/plugin.hpp"

namespace framework::os {

Plugin plugin() {
  Plugin plugin;
  plugin.name = "os";
  return plugin;
}

}  // namespace framework::os
