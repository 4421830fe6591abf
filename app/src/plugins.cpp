/*
 * Lists the application's plug-ins for the builder, a new instance of each. The single-instance
 * plug-in gets on_second_launch, so a later launch brings the existing window forward. The order
 * of the push_back calls is the registration order.
 */
#include "plugins.hpp"

#include "framework/dialog/plugin.hpp"
#include "framework/fs/plugin.hpp"
#include "framework/http/plugin.hpp"
#include "framework/os/plugin.hpp"
#include "framework/process/plugin.hpp"
#include "framework/single_instance/plugin.hpp"
#include "framework/store/plugin.hpp"
#include "utils/init.hpp"

namespace tindra {

std::vector<framework::Plugin> registered_plugins() {
  std::vector<framework::Plugin> plugins;
  plugins.push_back(framework::dialog::plugin());
  plugins.push_back(framework::store::plugin());
  plugins.push_back(framework::single_instance::plugin(utils::init::on_second_launch));
  plugins.push_back(framework::process::plugin());
  plugins.push_back(framework::fs::plugin());
  plugins.push_back(framework::os::plugin());
  plugins.push_back(framework::http::plugin());
  return plugins;
}

}  // namespace tindra
