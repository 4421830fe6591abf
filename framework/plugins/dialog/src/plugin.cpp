/*
 * Builds the "dialog" plug-in, which has only its name and no command handler.
 */
#include "framework/dialog/plugin.hpp"

namespace framework::dialog {

Plugin plugin() {
  Plugin plugin;
  plugin.name = "dialog";
  return plugin;
}

}  // namespace framework::dialog
