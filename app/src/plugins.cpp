#include "plugins.hpp"

#include "framework/single_instance/plugin.hpp"
#include "framework/store/plugin.hpp"
#include "utils/init.hpp"

namespace tindra {
namespace {

// A plug-in that is registered under its name but offers nothing yet.
framework::Plugin named(const char* name) {
  return framework::Plugin{
      .name = name, .setup = {}, .on_event = {}, .on_command = {}, .init_scripts = {}};
}

}  // namespace

std::vector<framework::Plugin> registered_plugins() {
  std::vector<framework::Plugin> plugins;
  plugins.push_back(named("dialog"));
  plugins.push_back(framework::store::plugin());
  plugins.push_back(framework::single_instance::plugin(utils::init::on_second_launch));
  plugins.push_back(named("process"));
  plugins.push_back(named("fs"));
  plugins.push_back(named("os"));
  plugins.push_back(named("http"));
  return plugins;
}

}  // namespace tindra
