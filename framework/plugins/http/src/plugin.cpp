/*
 * Builds the http plug-in, which sets only its name.
 */
#include "framework/http/plugin.hpp"

namespace framework::http {

Plugin plugin() {
  Plugin plugin;
  plugin.name = "http";
  return plugin;
}

}  // namespace framework::http
