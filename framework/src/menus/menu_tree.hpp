#pragma once

// The menus pages build: a tree of nodes that the toolkit shows wherever a menu is used (a
// window's menu bar, a context menu, a tray icon's menu) and keeps up to date when a node
// changes. One node may sit in several menus at once. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/resources.hpp"
#include "framework/result.hpp"

namespace framework::detail {

enum class MenuKind { menu, submenu, normal, check, icon, predefined };

// The kind's name as pages write it: "Menu", "Submenu", "MenuItem", "CheckMenuItem",
// "IconMenuItem", "PredefinedMenuItem".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

enum class PredefinedAction {
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  about,
  services,
  bring_all_to_front,
};

// Pages name predefined items as "Separator", "SelectAll", "CloseWindow", ...
std::optional<PredefinedAction> predefined_action_from_name(std::string_view name);
// Items that only macOS has; this platform keeps them in the tree but shows nothing for them.
bool is_macos_only(PredefinedAction action);

// What the About item's dialog shows; unset fields come from the application.
struct AboutInfo {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::vector<std::string> authors;
  std::shared_ptr<const RgbaImage> icon;
};

// A shortcut as the page wrote it and in GTK's syntax.
struct Accelerator {
  std::string text;
  std::string gtk;
};

class MenuNode;

// A place that shows a node: told after each change, on the main thread.
class MenuObserver {
 public:
  virtual void on_item_changed(MenuNode& node) = 0;
  virtual void on_children_changed(MenuNode& node) = 0;

 protected:
  ~MenuObserver() = default;
};

class MenuNode {
 public:
  MenuNode(MenuKind kind, std::string id);
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  // A predefined item with its default text and shortcut.
  static std::shared_ptr<MenuNode> predefined(PredefinedAction action, std::string id);

  MenuKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  bool holds_items() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }

  // May hold '&' before a mnemonic letter ("&&" is a literal '&').
  const std::string& text() const { return text_; }
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }
  void set_accelerator(std::optional<Accelerator> accelerator);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  const std::shared_ptr<const RgbaImage>& icon() const { return icon_; }
  void set_icon(std::shared_ptr<const RgbaImage> icon);
  PredefinedAction action() const { return action_; }
  const AboutInfo& about() const { return about_; }
  void set_about(AboutInfo about) { about_ = std::move(about); }

  const std::vector<std::shared_ptr<MenuNode>>& children() const { return children_; }
  // Puts `items` at `position` (0 to the number of children), all or none. Menus hold items and
  // submenus but no other menu, and no node may end up inside itself.
  Result<void> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& items);
  Result<void> append(const std::vector<std::shared_ptr<MenuNode>>& items);
  // Takes out the first occurrence of `item`.
  Result<void> remove(const MenuNode& item);
  // The child that was at `position`, or null when there was none.
  std::shared_ptr<MenuNode> remove_at(std::size_t position);
  // The first node with `id` below this one, depth first.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
  // Whether `node` is this one or sits anywhere below it.
  bool reaches(const MenuNode& node) const;

  // The id under which the page that made the node holds it (0: none).
  ResourceTable::Id resource_id = 0;

  // What runs when a person chooses the item (set by whoever made it).
  std::function<void(MenuNode&)> on_chosen;
  void choose();

  void add_observer(MenuObserver* observer);
  void remove_observer(MenuObserver* observer);

 private:
  void item_changed();
  void children_changed();

  MenuKind kind_;
  std::string id_;
  std::string text_;
  bool enabled_ = true;
  std::optional<Accelerator> accelerator_;
  bool checked_ = false;
  std::shared_ptr<const RgbaImage> icon_;
  PredefinedAction action_ = PredefinedAction::separator;
  AboutInfo about_;
  std::vector<std::shared_ptr<MenuNode>> children_;
  std::vector<MenuObserver*> observers_;
};

// The application's own menu (the builder's) as a tree of predefined items in submenus.
std::shared_ptr<MenuNode> menu_tree_from(const Menu& menu);

// A node's text in GTK's mnemonic syntax: "&x" marks x as the mnemonic, "&&" is a literal '&',
// and '_' is doubled so that it shows as itself.
std::string gtk_mnemonic_text(std::string_view text);

// A new id for a node the page named none for: unique within the process.
std::string next_menu_id();

}  // namespace framework::detail
