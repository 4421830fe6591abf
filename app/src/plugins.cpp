#include "plugins.hpp"

namespace tindra {

std::vector<framework::Plugin> registered_plugins() {
  std::vector<framework::Plugin> plugins;
  for (const char* name : {"dialog", "store", "single-instance", "process", "fs", "os", "http"})
    plugins.push_back(framework::Plugin{
        .name = name, .setup = {}, .on_event = {}, .on_command = {}, .init_scripts = {}});
  return plugins;
}

}  // namespace tindra
