#include "framework/fs/plugin.hpp"

namespace framework::fs {

Plugin plugin() {
  Plugin plugin;
  plugin.name = "fs";
  return plugin;
}

}  // namespace framework::fs
