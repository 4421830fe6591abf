/*
 * Builds a GTK menu bar whose items perform standard editing actions on a window's focused widget.
 * build_menu_bar creates one accelerator group shared by every submenu, tags each item with its
 * StandardItem kind and a Ctrl shortcut, and connects on_activate. On activation the kind is read
 * back and the owning window found. A focused web view then gets the matching WebKit editing
 * command, a GTK editable gets the clipboard or selection call, and other widgets get nothing.
 */
#include "menu_bar.hpp"

#include <webkit2/webkit2.h>

namespace framework::gtk {
namespace {

const char* editing_command(StandardItem kind) {
  switch (kind) {
    case StandardItem::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  }
  // Reached only for a value outside the listed kinds.
  return nullptr;
}

// Plain GTK entries have no undo stack, so undo and redo do nothing there.
void apply_to_editable(GtkEditable* editable, StandardItem kind) {
  switch (kind) {
    case StandardItem::cut:
      gtk_editable_cut_clipboard(editable);
      break;
    case StandardItem::copy:
      gtk_editable_copy_clipboard(editable);
      break;
    case StandardItem::paste:
      gtk_editable_paste_clipboard(editable);
      break;
    case StandardItem::select_all:
      // An end of -1 extends the selection to the end of the text.
      gtk_editable_select_region(editable, 0, -1);
      break;
    case StandardItem::undo:
    case StandardItem::redo:
      break;
  }
}

void on_activate(GtkMenuItem* item, gpointer) {
  // The kind comes back from the integer that build_menu_bar stored in the item's object data.
  auto kind = static_cast<StandardItem>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kind")));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(item));
  // An item inside a popped-up menu has the menu's own toplevel; the window is attached to it.
  if (GTK_IS_MENU(gtk_widget_get_parent(GTK_WIDGET(item)))) {
    GtkWidget* attach =
        gtk_menu_get_attach_widget(GTK_MENU(gtk_widget_get_parent(GTK_WIDGET(item))));
    if (attach) toplevel = gtk_widget_get_toplevel(attach);
  }
  // If no window can be found, there is nowhere to send the action.
  if (!GTK_IS_WINDOW(toplevel)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  // The web view check comes first, so a focused web view always receives the WebKit command.
  if (focus && WEBKIT_IS_WEB_VIEW(focus)) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), editing_command(kind));
  } else if (focus && GTK_IS_EDITABLE(focus)) {
    apply_to_editable(GTK_EDITABLE(focus), kind);
  }
}

}  // namespace

GtkWidget* build_menu_bar(const Menu& menu, GtkWindow* window) {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  g_object_unref(accelerators);  // the window holds it

  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(displayed_label(submenu.title).c_str());
    // A disabled title is greyed out and its items cannot be opened.
    gtk_widget_set_sensitive(title, submenu.enabled);
    GtkWidget* items = gtk_menu_new();
    // Giving each menu the shared group lets GTK show the shortcuts beside its items.
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const MenuItem& entry : submenu.items) {
      GtkWidget* item = gtk_menu_item_new_with_label(displayed_label(entry.label).c_str());
      g_object_set_data(G_OBJECT(item), "kind", GINT_TO_POINTER(static_cast<int>(entry.kind)));
      // Every shortcut carries Ctrl; Shift is added only when the entry asks for it.
      auto modifiers = static_cast<GdkModifierType>(GDK_CONTROL_MASK |
                                                    (entry.shortcut.shift ? GDK_SHIFT_MASK : 0));
      // The shortcut key is a Unicode code point converted to a GDK keyval; GTK_ACCEL_VISIBLE
      // displays it in the menu.
      gtk_widget_add_accelerator(item, "activate", accelerators,
                                 gdk_unicode_to_keyval(static_cast<guint32>(entry.shortcut.key)),
                                 modifiers, GTK_ACCEL_VISIBLE);
      // No user data is passed; on_activate finds everything it needs from the item itself.
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
    }
    // The submenu hangs from its title item, which is then appended to the bar in submenu order.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  return bar;
}

}  // namespace framework::gtk
