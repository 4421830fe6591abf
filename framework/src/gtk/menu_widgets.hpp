#pragma once

// GTK widgets for the menu trees of framework/src/menus: each widget follows its node, so a
// change to a node shows at once in every menu bar, context menu and tray menu that holds it.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "../menus/menu_tree.hpp"
#include "framework/app.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

// A GtkMenu (a floating reference) showing the items of `menu`. Predefined items act on the
// window the menu is attached to, or else on the active window.
GtkWidget* build_menu(App app, std::shared_ptr<detail::MenuNode> menu);

// Shows `menu` as a context menu of `window`, at `at` (in the window's coordinates) or at the
// pointer. The menu goes once it closes.
Result<void> popup_menu(App app, std::shared_ptr<detail::MenuNode> menu, GtkWindow* window,
                        std::optional<GdkPoint> at);

// A pixbuf of `image`, or null when its pixels do not match its size. `size`, when given, is the
// largest width and height the result may have.
GObjectPtr<GdkPixbuf> pixbuf_from(const RgbaImage& image, std::optional<int> size = std::nullopt);

// The menu bar of one window: shown at the top of `box`, with its shortcuts installed on the
// window while it is shown.
class WindowMenuBar {
 public:
  WindowMenuBar() = default;
  WindowMenuBar(const WindowMenuBar&) = delete;
  WindowMenuBar& operator=(const WindowMenuBar&) = delete;
  ~WindowMenuBar();

  // Replaces the bar with one showing `menu`; null removes it.
  void set(App app, GtkWindow* window, GtkBox* box, std::shared_ptr<detail::MenuNode> menu);

 private:
  GtkWidget* bar_ = nullptr;  // owned by the box; cleared when GTK destroys it
  GtkWindow* window_ = nullptr;
  GObjectPtr<GtkAccelGroup> accelerators_;
};

}  // namespace framework::gtk
