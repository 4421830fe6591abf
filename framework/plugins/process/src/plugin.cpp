/*
 * Builds the process plug-in, which sets only its name.
 */
#include "framework/process/plugin.hpp"

namespace framework::process {

Plugin plugin() {
  Plugin plugin;
  plugin.name = "process";
  return plugin;
}

}  // namespace framework::process
