#pragma once

// Data compiled into each build of the application: the main window's configuration (whose start
// address is a build setting), the page script and the front-end files.

#include <string_view>

#include "framework/assets.hpp"

namespace tindra::scripts {
extern const std::string_view main_window_config;
extern const std::string_view page_init_script;
}  // namespace tindra::scripts

namespace tindra::frontend {
const framework::AssetTable& asset_table();
}  // namespace tindra::frontend
