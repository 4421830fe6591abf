#pragma once

#include <gtk/gtk.h>

#include "framework/menu.hpp"

namespace framework::gtk {

// Builds the window's menu bar from the application menu and installs its shortcuts on
// `window`. The items act on the widget that has keyboard focus when they fire.
GtkWidget* build_menu_bar(const Menu& menu, GtkWindow* window);

}  // namespace framework::gtk
