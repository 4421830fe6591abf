/*
 * Turns a tree of MenuNode objects into live GTK menus and keeps them in step with it. ShellView
 * fills a menu bar or GtkMenu with one widget per child and rebuilds all of them when the node's
 * children change. ItemView updates one item's label, sensitivity, shortcut, check state and icon
 * when its own node changes. Each view is stored on its widget as object data, so destroying the
 * widget frees the view and unregisters it from its node. Activating an item either calls the
 * node's choose or, for predefined items, runs a window or editing action on the window found from
 * the item; build_menu, popup_menu and WindowMenuBar::set create the root ShellView.
 */
#include "menu_widgets.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <vector>

namespace framework::gtk {
namespace {

using detail::MenuKind;
using detail::MenuNode;
using detail::PredefinedAction;

// What every view of one menu shares: the application, and the accelerator group of the window
// whose menu bar it is (none for context and tray menus, whose shortcuts are only shown).
struct ViewContext {
  // retain takes a reference of the context's own, so the group stays alive while any view still
  // shares this context.
  ViewContext(App application, GtkAccelGroup* group)
      : app(std::move(application)), accelerators(GObjectPtr<GtkAccelGroup>::retain(group)) {}
  App app;
  GObjectPtr<GtkAccelGroup> accelerators;
};

// Data key under which attach_view stores a widget's view; setting it again on the same widget
// runs the old value's destroy notify, so a widget holds at most one view.
constexpr const char* view_key = "kelvadore-menu-view";

// Clearing the key runs the deleter from attach_view at once, so the view leaves its node when the
// widget is destroyed, not when the last reference to the widget drops.
void on_view_widget_destroy(GtkWidget* widget, gpointer) {
  g_object_set_data(G_OBJECT(widget), view_key, nullptr);
}

// The widget owns its view. The view stops following its node once the widget is destroyed,
// although others (a tray's menu exporter) may hold the widget a while longer.
template <class View>
void attach_view(GtkWidget* widget, std::unique_ptr<View> view) {
  // Ownership passes to GObject: the lambda rebuilds a unique_ptr that deletes the view when the
  // key is cleared or the object is finalized.
  g_object_set_data_full(G_OBJECT(widget), view_key, view.release(),
                         [](gpointer data) { std::unique_ptr<View>(static_cast<View*>(data)); });
  g_signal_connect(widget, "destroy", G_CALLBACK(on_view_widget_destroy), nullptr);
}

// Declared ahead because build_item creates ShellViews for submenus and ShellView calls build_item
// to fill its shell.
GtkWidget* build_item(const std::shared_ptr<ViewContext>& context,
                      const std::shared_ptr<MenuNode>& node);

// The items of a menu bar or menu, rebuilt when the node's items change.
class ShellView final : public detail::MenuObserver {
 public:
  ShellView(std::shared_ptr<ViewContext> context, std::shared_ptr<MenuNode> node,
            GtkMenuShell* shell)
      : context_(std::move(context)), node_(std::move(node)), shell_(shell) {
    // Registered before filling, so the node reports child changes to this view until the
    // destructor removes it.
    node_->add_observer(this);
    fill();
  }
  // Runs from the widget's data deleter, when the widget is destroyed or finalized.
  ~ShellView() { node_->remove_observer(this); }

  void on_item_changed(MenuNode&) override {}
  // Rebuilds from scratch: destroying each old item also frees its ItemView, and any submenu's
  // ShellView, through their attached data; fill then appends fresh widgets.
  void on_children_changed(MenuNode&) override {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell_));
    for (GList* child = children; child; child = child->next)
      gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    fill();
  }

 private:
  // Children for which build_item returns null are skipped, so the shell can hold fewer items than
  // the node has children.
  void fill() {
    for (const auto& child : node_->children())
      if (GtkWidget* item = build_item(context_, child)) gtk_menu_shell_append(shell_, item);
  }

  std::shared_ptr<ViewContext> context_;
  std::shared_ptr<MenuNode> node_;
  GtkMenuShell* shell_;  // owns this view
};

// The application window a menu item acts on: the one whose menu bar or context menu holds it,
// or else (a tray menu) the active window.
GtkWindow* target_window(GtkWidget* item) {
  // Walks up the parents; at a GtkMenu it jumps to the menu's attach widget, e.g. item, GtkMenu,
  // submenu item, GtkMenuBar, box, GtkWindow.
  GtkWidget* widget = item;
  while (widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent && GTK_IS_MENU(parent)) {
      // A menu with no attach widget makes widget null and ends the walk.
      widget = gtk_menu_get_attach_widget(GTK_MENU(parent));
      continue;
    }
    if (!parent) break;
    widget = parent;
  }
  // Only a normal toplevel counts; anything else falls through to the search of all toplevels.
  if (widget && GTK_IS_WINDOW(widget) &&
      gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL)
    return GTK_WINDOW(widget);
  // Takes the active visible toplevel; if none is active, the first visible one in the list; null
  // when none is visible.
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* entry = toplevels; entry; entry = entry->next) {
    auto* window = GTK_WINDOW(entry->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    if (gtk_window_is_active(window)) {
      found = window;
      break;
    }
    if (!found) found = window;
  }
  // GTK does not reference the windows in this list, so only the list itself is freed.
  g_list_free(toplevels);
  return found;
}

// Gives WebKit's command name for the six editing actions and null for every other action.
const char* editing_command(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedAction::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedAction::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedAction::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedAction::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedAction::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

// The editing items act on the widget that has keyboard focus. Plain GTK entries have no undo
// stack, so undo and redo do nothing there.
void edit(GtkWindow* window, PredefinedAction action) {
  // With no window, or no focused widget, nothing happens.
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  // The web view is checked first and receives every editing action, undo and redo included.
  if (focus && WEBKIT_IS_WEB_VIEW(focus)) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), editing_command(action));
  } else if (focus && GTK_IS_EDITABLE(focus)) {
    GtkEditable* editable = GTK_EDITABLE(focus);
    switch (action) {
      case PredefinedAction::cut:
        gtk_editable_cut_clipboard(editable);
        break;
      case PredefinedAction::copy:
        gtk_editable_copy_clipboard(editable);
        break;
      case PredefinedAction::paste:
        gtk_editable_paste_clipboard(editable);
        break;
      case PredefinedAction::select_all:
        // An end position of -1 selects through the end of the text.
        gtk_editable_select_region(editable, 0, -1);
        break;
      default:
        break;
    }
  }
}

// False when the window has no GdkWindow yet; otherwise true when any bit of `state` is set.
bool window_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

void show_about(const App& app, const detail::AboutInfo& about, GtkWindow* parent) {
  const ApplicationContext& context = app.context();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  // Name falls back from the about info, to the configured product name, to the package name.
  const std::string name = about.name.value_or(
      context.configuration.product_name.value_or(context.package_information.name));
  gtk_about_dialog_set_program_name(dialog, name.c_str());
  const std::string version =
      about.version.value_or(context.package_information.version.to_string());
  gtk_about_dialog_set_version(dialog, version.c_str());
  const std::string comments =
      about.comments.value_or(std::string(context.package_information.description));
  // An empty description leaves the dialog's comments unset.
  if (!comments.empty()) gtk_about_dialog_set_comments(dialog, comments.c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(dialog, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(dialog, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(dialog, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(dialog, about.website_label->c_str());
  if (!about.authors.empty()) {
    // Pointers into about.authors, ended by a null entry as GTK's string arrays require.
    std::vector<const gchar*> authors;
    for (const std::string& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  GObjectPtr<GdkPixbuf> logo;
  if (about.icon) {
    // An explicit icon wins; otherwise the default window icon is copied into an RgbaImage. If
    // pixbuf_from rejects the image, the dialog has no logo.
    logo = pixbuf_from(*about.icon);
  } else if (const auto& icon = context.default_window_icon) {
    logo = pixbuf_from(RgbaImage{std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end()),
                                 icon->width, icon->height});
  }
  if (logo) gtk_about_dialog_set_logo(dialog, logo.get());
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Any response, closing included, destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Shown without running a loop, so perform returns while the dialog stays open.
  gtk_widget_show(GTK_WIDGET(dialog));
}

void perform(const App& app, const MenuNode& node, GtkWidget* item) {
  // Resolved from the activated item first, so each action targets the window whose menu was used.
  GtkWindow* window = target_window(item);
  const PredefinedAction action = node.action();
  switch (action) {
    case PredefinedAction::undo:
    case PredefinedAction::redo:
    case PredefinedAction::cut:
    case PredefinedAction::copy:
    case PredefinedAction::paste:
    case PredefinedAction::select_all:
      edit(window, action);
      break;
    case PredefinedAction::minimize:
      if (window) gtk_window_iconify(window);
      break;
    case PredefinedAction::maximize:
      // Toggles: a maximized window is restored, any other is maximized.
      if (window && gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else if (window)
        gtk_window_maximize(window);
      break;
    case PredefinedAction::fullscreen:
      // State is read from the GdkWindow, so a window without one is taken as not fullscreen and
      // is made fullscreen.
      if (window && window_state(window, GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
      else if (window)
        gtk_window_fullscreen(window);
      break;
    case PredefinedAction::hide:
      if (window) gtk_widget_hide(GTK_WIDGET(window));
      break;
    case PredefinedAction::show_all:
      // Shows every window of the app, whatever the target; each show's result is dropped.
      for (Window& each : app.windows()) (void)each.show();
      break;
    case PredefinedAction::close_window:
      if (window) gtk_window_close(window);
      break;
    case PredefinedAction::quit:
      app.exit(0);
      break;
    case PredefinedAction::about:
      show_about(app, node.about(), window);
      break;
    // These do nothing here.
    case PredefinedAction::separator:
    case PredefinedAction::hide_others:
    case PredefinedAction::services:
    case PredefinedAction::bring_all_to_front:
      break;
  }
}

// One item's widget, kept in step with its node.
class ItemView final : public detail::MenuObserver {
 public:
  ItemView(std::shared_ptr<ViewContext> context, std::shared_ptr<MenuNode> node, GtkWidget* item)
      : context_(std::move(context)), node_(std::move(node)), item_(item) {
    node_->add_observer(this);
    // Submenu items only open their menu, so every other kind gets the activate handler, with this
    // view as its data.
    if (node_->kind() != MenuKind::submenu)
      g_signal_connect(item_, "activate", G_CALLBACK(on_activate), this);
    // Applies the node's current state to the fresh widget.
    on_item_changed(*node_);
  }
  ~ItemView() { node_->remove_observer(this); }

  void on_children_changed(MenuNode&) override {}
  void on_item_changed(MenuNode&) override {
    GtkMenuItem* item = GTK_MENU_ITEM(item_);
    // Underscores in the label then mark mnemonics, as with the items built by new_with_mnemonic.
    gtk_menu_item_set_use_underline(item, TRUE);
    gtk_menu_item_set_label(item, detail::gtk_mnemonic_text(node_->text()).c_str());
    gtk_widget_set_sensitive(item_, node_->enabled());
    update_accelerator();
    if (node_->kind() == MenuKind::check) {
      g_signal_handlers_block_by_func(item_, reinterpret_cast<gpointer>(on_activate), this);
      // Setting the state activates the item; the page must hear only a person's choice.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item_), node_->checked());
      g_signal_handlers_unblock_by_func(item_, reinterpret_cast<gpointer>(on_activate), this);
    }
    // Only icon items are created as GtkImageMenuItem, so update_icon may cast.
    if (node_->kind() == MenuKind::icon) update_icon();
  }

 private:
  // Parses the node's GTK accelerator text; no accelerator, or one that fails to parse, leaves key
  // 0. E.g. Ctrl+S changed to Ctrl+Shift+S removes (S, Control) from the group, then adds (S,
  // Shift|Control).
  void update_accelerator() {
    guint key = 0;
    GdkModifierType modifiers{};
    if (const auto& accelerator = node_->accelerator())
      gtk_accelerator_parse(accelerator->gtk.c_str(), &key, &modifiers);
    // Unchanged shortcut: nothing to remove or add.
    if (key == installed_key_ && modifiers == installed_modifiers_) return;
    // Without a group (context and tray menus) nothing was installed, so there is nothing to
    // remove.
    if (installed_key_ && context_->accelerators)
      gtk_widget_remove_accelerator(item_, context_->accelerators.get(), installed_key_,
                                    installed_modifiers_);
    if (key && context_->accelerators)
      gtk_widget_add_accelerator(item_, "activate", context_->accelerators.get(), key, modifiers,
                                 GTK_ACCEL_VISIBLE);
    installed_key_ = key;
    installed_modifiers_ = modifiers;
    // Written to the accel label even without a group, so the shortcut is shown where it cannot
    // fire.
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item_)); label && GTK_IS_ACCEL_LABEL(label))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
  }

  // GtkImageMenuItem is deprecated, but it is the item whose icon the StatusNotifier menu
  // exporter (libdbusmenu-gtk) sends to tray hosts.
  void update_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkImageMenuItem* item = GTK_IMAGE_MENU_ITEM(item_);
    GtkWidget* image = nullptr;
    if (node_->icon()) {
      // Defaults kept if the lookup fails; the larger side becomes the bound for pixbuf_from.
      int width = 16, height = 16;
      gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
      if (auto pixbuf = pixbuf_from(*node_->icon(), std::max(width, height)))
        image = gtk_image_new_from_pixbuf(pixbuf.get());
    }
    // A null image clears an earlier icon when the node loses its icon or the conversion fails.
    gtk_image_menu_item_set_image(item, image);
    gtk_image_menu_item_set_always_show_image(item, image != nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static void on_activate(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<ItemView*>(self_ptr);
    const std::shared_ptr<MenuNode> node = self->node_;  // the page may drop it meanwhile
    switch (node->kind()) {
      case MenuKind::check:
        // GTK has already toggled the check item, so its new state reaches the node before choose.
        node->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
        node->choose();
        break;
      case MenuKind::predefined:
        // Predefined items act natively; choose is not called for them.
        perform(self->context_->app, *node, GTK_WIDGET(item));
        break;
      case MenuKind::normal:
      case MenuKind::icon:
        node->choose();
        break;
      case MenuKind::menu:
      case MenuKind::submenu:
        break;
    }
  }

  std::shared_ptr<ViewContext> context_;
  std::shared_ptr<MenuNode> node_;
  GtkWidget* item_;  // owns this view
  guint installed_key_ = 0;
  GdkModifierType installed_modifiers_{};
};

GtkWidget* build_item(const std::shared_ptr<ViewContext>& context,
                      const std::shared_ptr<MenuNode>& node) {
  GtkWidget* item = nullptr;
  switch (node->kind()) {
    // This kind gets no widget; ShellView skips the null.
    case MenuKind::menu:
      return nullptr;
    case MenuKind::predefined:
      // macOS-only actions get no widget at all.
      if (detail::is_macos_only(node->action())) return nullptr;
      // A separator has no view, so no later node change reaches it.
      if (node->action() == PredefinedAction::separator) {
        item = gtk_separator_menu_item_new();
        gtk_widget_show(item);
        return item;
      }
      // Empty label; ItemView sets the text at once.
      item = gtk_menu_item_new_with_mnemonic("");
      break;
    case MenuKind::check:
      item = gtk_check_menu_item_new_with_mnemonic("");
      break;
    case MenuKind::icon:
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      item = gtk_image_menu_item_new_with_mnemonic("");
      G_GNUC_END_IGNORE_DEPRECATIONS
      break;
    case MenuKind::normal:
    case MenuKind::submenu:
      item = gtk_menu_item_new_with_mnemonic("");
      break;
  }
  attach_view(item, std::make_unique<ItemView>(context, node, item));
  if (node->kind() == MenuKind::submenu) {
    // The submenu shares the window's group, so its items' shortcuts fire from the window as well.
    GtkWidget* menu = gtk_menu_new();
    if (context->accelerators)
      gtk_menu_set_accel_group(GTK_MENU(menu), context->accelerators.get());
    attach_view(menu, std::make_unique<ShellView>(context, node, GTK_MENU_SHELL(menu)));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  }
  // Shows the item and its submenu tree; the menu itself opens only when the item is used.
  gtk_widget_show_all(item);
  return item;
}

gboolean destroy_widget(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  // Removing the source makes the idle callback run once.
  return G_SOURCE_REMOVE;
}

// GTK deactivates a menu before it activates the chosen item, so the menu goes only afterwards.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
  // The reference keeps the menu alive until the idle callback destroys it; g_object_unref then
  // drops that reference.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_widget, g_object_ref(menu), g_object_unref);
}

}  // namespace

GtkWidget* build_menu(App app, std::shared_ptr<MenuNode> menu) {
  GtkWidget* widget = gtk_menu_new();
  // Null group: shortcuts of this menu and its submenus are shown but never installed.
  auto context = std::make_shared<ViewContext>(std::move(app), nullptr);
  attach_view(widget,
              std::make_unique<ShellView>(context, std::move(menu), GTK_MENU_SHELL(widget)));
  return widget;
}

Result<void> popup_menu(App app, std::shared_ptr<MenuNode> menu, GtkWindow* window,
                        std::optional<GdkPoint> at) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Fails when the window has no GdkWindow or is hidden, since the popup is anchored to it.
  if (!gdk_window || !gtk_widget_get_visible(GTK_WIDGET(window)))
    return fail("the window is not shown");
  GtkWidget* widget = build_menu(std::move(app), std::move(menu));
  // Attaching lets target_window find this window from the menu's items.
  gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET(window), nullptr);
  g_signal_connect(widget, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  if (at) {
    // A 1×1 rectangle at the point, with the menu's top-left corner placed on it.
    const GdkRectangle rect{at->x, at->y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(widget), nullptr);
  }
  // When GTK did not show the menu, it is destroyed here and the failure returned.
  if (!gtk_widget_get_visible(widget)) {
    gtk_widget_destroy(widget);
    return fail("the context menu could not be shown");
  }
  return {};
}

GObjectPtr<GdkPixbuf> pixbuf_from(const RgbaImage& image, std::optional<int> size) {
  // Computed in 64 bits, so width times height cannot overflow; e.g. 100×50 needs 20000 bytes.
  const std::uint64_t needed = 4ull * image.width * image.height;
  // A shorter buffer gives null; bytes past `needed` are ignored. The width bound keeps the row
  // stride, width*4, within int.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < needed ||
      image.width > 0x7fffffff / 4 || image.height > 0x7fffffff)
    return {};
  // Copies exactly `needed` bytes, so the pixbuf does not depend on `image` afterwards.
  GBytes* pixels = g_bytes_new(image.rgba.data(), needed);
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  // The pixbuf holds its own reference to the bytes.
  g_bytes_unref(pixels);
  if (!pixbuf || !size) return pixbuf;
  const int largest = static_cast<int>(std::max(image.width, image.height));
  if (largest <= *size) return pixbuf;
  // Scales keeping the aspect ratio: 64×32 with size 16 gives 16×8; 200×1 with size 16 gives
  // height 0, raised to 1.
  const int width = std::max(1, static_cast<int>(image.width) * *size / largest);
  const int height = std::max(1, static_cast<int>(image.height) * *size / largest);
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

WindowMenuBar::~WindowMenuBar() {
  // Removes the weak pointer so GObject never writes into this member after the object is gone.
  if (bar_) g_object_remove_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
}

void WindowMenuBar::set(App app, GtkWindow* window, GtkBox* box, std::shared_ptr<MenuNode> menu) {
  if (bar_) {
    GtkWidget* old = bar_;
    // Removed before the destroy, so the old bar can no longer clear bar_ once the new bar is
    // stored there.
    g_object_remove_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
    bar_ = nullptr;
    gtk_widget_destroy(old);
  }
  if (accelerators_) {
    // window_ is the window the old group was added to, which may differ from `window`.
    gtk_window_remove_accel_group(window_, accelerators_.get());
    accelerators_.reset();
  }
  // A null menu leaves the window with no bar and no group.
  if (!menu) return;
  window_ = window;
  // The group is added to the window before any item installs a shortcut in it.
  accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, accelerators_.get());
  bar_ = gtk_menu_bar_new();
  g_object_add_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
  auto context = std::make_shared<ViewContext>(std::move(app), accelerators_.get());
  // ShellView fills the bar, and ItemView registers each shortcut in accelerators_.
  attach_view(bar_, std::make_unique<ShellView>(context, std::move(menu), GTK_MENU_SHELL(bar_)));
  gtk_box_pack_start(box, bar_, FALSE, FALSE, 0);
  // Moves the bar to position 0, above anything packed into the box before it.
  gtk_box_reorder_child(box, bar_, 0);
  gtk_widget_show_all(bar_);
}

}  // namespace framework::gtk
