#pragma once

#include <memory>

#include "../../../src/menus/menu_tree.hpp"
#include "framework/app.hpp"

namespace framework::detail {

// The application's default menu as a new tree: its own menu when it has one, else the
// standard Edit menu.
std::shared_ptr<MenuNode> default_menu(const App& app);

}  // namespace framework::detail
