/*
 * Holds the name tables and the logic behind MenuNode, a tree of shared nodes whose setters and
 * child edits notify registered observers. It also provides the lookups from page-written names to
 * kinds and predefined actions. Predefined items take their text and shortcut from a table indexed
 * by action. menu_tree_from builds a fresh tree from the application's own Menu by creating
 * predefined items and then overriding their text and shortcut. Insert checks every item before
 * changing anything, which keeps the tree free of cycles that find and reaches would otherwise
 * recurse around forever.
 */
#include "menu_tree.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "accelerator.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

// Pairs each kind with its page-facing name; both lookups below scan it linearly and return the
// first match.
struct KindName {
  MenuKind kind;
  std::string_view name;
};
constexpr std::array<KindName, 6> kind_names{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::normal, "MenuItem"},
    {MenuKind::check, "CheckMenuItem"},
    {MenuKind::icon, "IconMenuItem"},
    {MenuKind::predefined, "PredefinedMenuItem"},
}};

// One row per predefined action: the name pages use, the default text with '&' mnemonic marks, and
// the default shortcut in page syntax.
struct Predefined {
  PredefinedAction action;
  std::string_view name;
  std::string_view text;
  std::string_view shortcut;  // empty: none
};
constexpr std::array<Predefined, 18> predefined_items{{
    {PredefinedAction::separator, "Separator", "", ""},
    {PredefinedAction::undo, "Undo", "Undo", "CmdOrCtrl+Z"},
    {PredefinedAction::redo, "Redo", "Redo", "CmdOrCtrl+Shift+Z"},
    {PredefinedAction::cut, "Cut", "Cu&t", "CmdOrCtrl+X"},
    {PredefinedAction::copy, "Copy", "&Copy", "CmdOrCtrl+C"},
    {PredefinedAction::paste, "Paste", "&Paste", "CmdOrCtrl+V"},
    {PredefinedAction::select_all, "SelectAll", "Select &All", "CmdOrCtrl+A"},
    {PredefinedAction::minimize, "Minimize", "&Minimize", ""},
    {PredefinedAction::maximize, "Maximize", "Ma&ximize", ""},
    {PredefinedAction::fullscreen, "Fullscreen", "Toggle &Full Screen", "F11"},
    {PredefinedAction::hide, "Hide", "&Hide", ""},
    {PredefinedAction::hide_others, "HideOthers", "Hide Others", ""},
    {PredefinedAction::show_all, "ShowAll", "Show All", ""},
    {PredefinedAction::close_window, "CloseWindow", "C&lose Window", "CmdOrCtrl+W"},
    {PredefinedAction::quit, "Quit", "&Quit", "CmdOrCtrl+Q"},
    {PredefinedAction::about, "About", "&About", ""},
    {PredefinedAction::services, "Services", "Services", ""},
    {PredefinedAction::bring_all_to_front, "BringAllToFront", "Bring All to Front", ""},
}};

// Checks at compile time that row i holds the action whose enumerator value is i, so
// predefined_entry can index the table directly instead of searching it.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < predefined_items.size(); ++i)
    if (static_cast<std::size_t>(predefined_items[i].action) != i) return false;
  return true;
}
static_assert(table_in_enum_order(), "predefined_entry indexes the table by action");

// Relies on the static_assert above for the row at this index to be the one for `action`.
const Predefined& predefined_entry(PredefinedAction action) {
  return predefined_items[static_cast<std::size_t>(action)];
}

// Maps the builder's standard items onto predefined actions; a value outside the six cases falls
// out of the switch and gets separator.
PredefinedAction standard_action(StandardItem item) {
  switch (item) {
    case StandardItem::undo:
      return PredefinedAction::undo;
    case StandardItem::redo:
      return PredefinedAction::redo;
    case StandardItem::cut:
      return PredefinedAction::cut;
    case StandardItem::copy:
      return PredefinedAction::copy;
    case StandardItem::paste:
      return PredefinedAction::paste;
    case StandardItem::select_all:
      return PredefinedAction::select_all;
  }
  return PredefinedAction::separator;
}

}  // namespace

// An empty view when the kind has no row.
std::string_view menu_kind_name(MenuKind kind) {
  for (const KindName& entry : kind_names)
    if (entry.kind == kind) return entry.name;
  return "";
}

// Exact, case-sensitive match: "Menu" finds the menu kind, "menu" finds nothing.
std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const KindName& entry : kind_names)
    if (entry.name == name) return entry.kind;
  return std::nullopt;
}

std::optional<PredefinedAction> predefined_action_from_name(std::string_view name) {
  for (const Predefined& entry : predefined_items)
    if (entry.name == name) return entry.action;
  return std::nullopt;
}

bool is_macos_only(PredefinedAction action) {
  return action == PredefinedAction::hide_others || action == PredefinedAction::services ||
         action == PredefinedAction::bring_all_to_front;
}

// Walks the text once with one character of lookahead. Example: "A&&B_c &d" gives "A&B__c _d":
// "&&" becomes '&', '_' is doubled, and "&d" becomes "_d". In "&&&x" the pair is consumed first,
// giving "&_x". A lone '&' as the last character has nothing after it and is copied as is.
std::string gtk_mnemonic_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&' && i + 1 < text.size()) {
      out += '_';
    } else {
      out += c;
    }
  }
  return out;
}

// Function-local atomic counter starting at 1; post-increment hands out "menu-item-1", then
// "menu-item-2", and so on, never repeating a number even when called from several threads.
std::string next_menu_id() {
  static std::atomic<std::uint64_t> next{1};
  return framework::format("menu-item-{}", next++);
}

MenuNode::MenuNode(MenuKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

// action_ is assigned only here, so nodes made through the plain constructor keep the separator
// default. A row with an empty shortcut leaves accelerator_ unset, and a conversion error would do
// the same.
std::shared_ptr<MenuNode> MenuNode::predefined(PredefinedAction action, std::string id) {
  auto node = std::make_shared<MenuNode>(MenuKind::predefined, std::move(id));
  const Predefined& entry = predefined_entry(action);
  node->action_ = action;
  node->text_ = std::string(entry.text);
  if (!entry.shortcut.empty()) {
    // The table's shortcuts are all valid.
    if (auto gtk = gtk_accelerator(entry.shortcut))
      node->accelerator_ = Accelerator{std::string(entry.shortcut), std::move(*gtk)};
  }
  return node;
}

// Each setter stores the value before notifying, so observers that read the node in
// on_item_changed see the new value; they are notified even when the value did not change.
void MenuNode::set_text(std::string text) {
  text_ = std::move(text);
  item_changed();
}

void MenuNode::set_enabled(bool enabled) {
  enabled_ = enabled;
  item_changed();
}

void MenuNode::set_accelerator(std::optional<Accelerator> accelerator) {
  accelerator_ = std::move(accelerator);
  item_changed();
}

void MenuNode::set_checked(bool checked) {
  checked_ = checked;
  item_changed();
}

void MenuNode::set_icon(std::shared_ptr<const RgbaImage> icon) {
  icon_ = std::move(icon);
  item_changed();
}

// Every item is checked before children_ is touched, so any failure leaves the menu as it was. A
// position equal to the child count appends: with 3 children, 3 is valid and 4 fails. The same
// node may appear twice in `items` or already be a child; neither is rejected.
Result<void> MenuNode::insert(std::size_t position,
                              const std::vector<std::shared_ptr<MenuNode>>& items) {
  if (!holds_items()) return fail(framework::format("a {} holds no items", menu_kind_name(kind_)));
  if (position > children_.size()) {
    return fail(framework::format("position {} is past the end of the menu ({} items)", position,
                                  children_.size()));
  }
  for (const auto& item : items) {
    if (!item) return fail("no item");
    if (item->kind() == MenuKind::menu)
      return fail("a menu cannot be an item of another menu; use a submenu");
    // A node that reaches this one would contain itself once inserted.
    if (item->reaches(*this)) return fail("a submenu cannot be put inside itself");
  }
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                   items.end());
  // Observers are told once per call, however many items went in.
  children_changed();
  return {};
}

// Passes the current child count, which is always a valid position, so items go after the last
// child.
Result<void> MenuNode::append(const std::vector<std::shared_ptr<MenuNode>>& items) {
  return insert(children_.size(), items);
}

// Matches by address, not id, so another node with the same id is left alone; when the node
// appears more than once, only the first occurrence goes.
Result<void> MenuNode::remove(const MenuNode& item) {
  if (!holds_items()) return fail(framework::format("a {} holds no items", menu_kind_name(kind_)));
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& child) { return child.get() == &item; });
  if (it == children_.end())
    return fail(framework::format("the item `{}` is not in this menu", item.id()));
  children_.erase(it);
  children_changed();
  return {};
}

// Has no holds_items check, but a leaf has no children, so every position gives null there. The
// returned pointer keeps the node alive after it leaves the vector, and observers hear of the
// change only when something was removed.
std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  auto removed = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  children_changed();
  return removed;
}

// Pre-order: a child is compared before its own descendants, and this node's own id is never
// compared. A node shared by two branches is returned from the first branch that reaches it.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  for (const auto& child : children_) {
    if (child->id() == id) return child;
    if (auto found = child->find(id)) return found;
  }
  return nullptr;
}

// The recursion ends because insert never lets a node end up below itself.
bool MenuNode::reaches(const MenuNode& node) const {
  if (this == &node) return true;
  return std::any_of(children_.begin(), children_.end(),
                     [&](const auto& child) { return child->reaches(node); });
}

// Does nothing when no handler is set.
void MenuNode::choose() {
  if (on_chosen) on_chosen(*this);
}

// Observers are kept as raw pointers and are not owned; adding one twice stores it twice, so it is
// told twice per change.
void MenuNode::add_observer(MenuObserver* observer) {
  observers_.push_back(observer);
}

// std::erase drops every copy of the pointer, so one call undoes any number of adds.
void MenuNode::remove_observer(MenuObserver* observer) {
  std::erase(observers_, observer);
}

// An observer may go away while others are told (a menu rebuilt drops the views inside it), so
// each is looked up again before it is called.
void MenuNode::item_changed() {
  // The copy lets an observer add or remove observers during the loop; one added during this round
  // is not told until the next change.
  const auto snapshot = observers_;
  for (MenuObserver* observer : snapshot)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      observer->on_item_changed(*this);
}

// Uses the same snapshot-and-recheck loop as item_changed, for changes to the child list.
void MenuNode::children_changed() {
  const auto snapshot = observers_;
  for (MenuObserver* observer : snapshot)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      observer->on_children_changed(*this);
}

// The root keeps menu.id, while every submenu and item gets a freshly generated id, so each call
// builds a new tree that shares no nodes with earlier ones.
std::shared_ptr<MenuNode> menu_tree_from(const Menu& menu) {
  auto root = std::make_shared<MenuNode>(MenuKind::menu, menu.id);
  for (const Submenu& submenu : menu.submenus) {
    auto node = std::make_shared<MenuNode>(MenuKind::submenu, next_menu_id());
    node->set_text(submenu.title);
    node->set_enabled(submenu.enabled);
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const MenuItem& item : submenu.items) {
      auto entry = MenuNode::predefined(standard_action(item.kind), next_menu_id());
      entry->set_text(item.label);
      // The shortcut key is a single character: key 'S' with shift gives "CmdOrCtrl+Shift+S". When
      // gtk_accelerator rejects it, set_accelerator is not called and the item keeps the default
      // shortcut of its predefined action.
      const std::string key(1, item.shortcut.key);
      const std::string shortcut =
          framework::format("CmdOrCtrl+{}{}", item.shortcut.shift ? "Shift+" : "", key);
      if (auto gtk = gtk_accelerator(shortcut)) entry->set_accelerator(Accelerator{shortcut, *gtk});
      items.push_back(std::move(entry));
    }
    (void)node->append(items);
    (void)root->append({node});
  }
  // Both appends above ignore their results because they cannot fail: the parents hold items, the
  // nodes are new and non-null, none is a menu, none can reach its parent, and append uses the end
  // position.
  return root;
}

}  // namespace framework::detail
