/*
 * Tests the menu layer's text conversions and its tree of MenuNode objects. Page shortcut strings
 * become GTK accelerator strings, and '&' mnemonic markers become GTK underscores. The tree tests
 * cover positional insert and removal, the refusal of cycles and nested menus, and observer
 * notification when an observer is removed during a callback. The last test builds an application
 * menu with make_menu and make_submenu, converts it with menu_tree_from, and checks that standard
 * items come out as predefined actions with their accelerators.
 */
#include "menus/menu_tree.hpp"

#include <gtest/gtest.h>

#include "menus/accelerator.hpp"

namespace {

using framework::detail::gtk_accelerator;
using framework::detail::MenuKind;
using framework::detail::MenuNode;
using framework::detail::PredefinedAction;

// CmdOrCtrl and CommandOrControl give Control, Cmd alone gives Super, and Option gives Alt.
// Modifiers come out in a fixed order, so Super+Option+1 gives <Alt><Super>1. Letters are
// lowercased, and DOM code names such as KeyS, Digit7 and ArrowUp become plain GTK key names.
// Spaces around parts are ignored.
TEST(Accelerator, PageShortcutsBecomeGtkAccelerators) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CmdOrCtrl+Shift+S", "<Control><Shift>s"},
      {"CommandOrControl+Z", "<Control>z"},
      {"ctrl+alt+k", "<Control><Alt>k"},
      {"Cmd+Q", "<Super>q"},
      {"Super+Option+1", "<Alt><Super>1"},
      {"Shift+F11", "<Shift>F11"},
      {"F24", "F24"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"+", "plus"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Alt+Space", "<Alt>space"},
      {"Shift+Tab", "<Shift>Tab"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"Ctrl+ArrowUp", "<Control>Up"},
      {"Ctrl+Enter", "<Control>Return"},
      {"Esc", "Escape"},
      {"Ctrl+KeyS", "<Control>s"},
      {"Ctrl+Digit7", "<Control>7"},
      {"Ctrl+/", "<Control>slash"},
      {" Ctrl + Shift + A ", "<Control><Shift>a"},
  };
  for (const auto& [shortcut, gtk] : cases) {
    auto converted = gtk_accelerator(shortcut);
    ASSERT_TRUE(converted) << shortcut << ": " << converted.error();
    EXPECT_EQ(*converted, gtk) << shortcut;
  }
}

// Ctrl+ is an empty part, while CmdOrCtrl++ (above) reads its final '+' as the plus key. Function
// keys run from F1 to F24 only, and a non-ASCII key is refused.
TEST(Accelerator, RefusalsNameWhatIsWrong) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: an empty part"},
      {"Ctrl+A+B", "invalid accelerator `Ctrl+A+B`: more than one key (`B`)"},
      {"A+Ctrl", "invalid accelerator `A+Ctrl`: the modifier `Ctrl` follows the key"},
      {"Ctrl+Hyper", "invalid accelerator `Ctrl+Hyper`: unknown key `Hyper`"},
      {"F0", "invalid accelerator `F0`: unknown key `F0`"},
      {"F25", "invalid accelerator `F25`: unknown key `F25`"},
      {"Ctrl+é", "invalid accelerator `Ctrl+é`: unknown key `é`"},
  };
  for (const auto& [shortcut, error] : cases) {
    auto converted = gtk_accelerator(shortcut);
    // The streamed message is only evaluated when the assertion fails, which is exactly when
    // converted holds a value.
    ASSERT_FALSE(converted) << shortcut << " gave " << *converted;
    EXPECT_EQ(converted.error(), error);
  }
}

// A single '&' marks the mnemonic and '&&' is a literal ampersand. A literal '_' is doubled so GTK
// does not take it as a marker, and a trailing '&' with nothing after it is kept as is.
TEST(MenuTree, MnemonicMarkersBecomeGtkUnderscores) {
  using framework::detail::gtk_mnemonic_text;
  EXPECT_EQ(gtk_mnemonic_text("Cu&t"), "Cu_t");
  EXPECT_EQ(gtk_mnemonic_text("Salt && Pepper"), "Salt & Pepper");
  EXPECT_EQ(gtk_mnemonic_text("snake_case"), "snake__case");
  EXPECT_EQ(gtk_mnemonic_text("Trailing&"), "Trailing&");
}

std::shared_ptr<MenuNode> node(MenuKind kind, std::string id) {
  return std::make_shared<MenuNode>(kind, std::move(id));
}

// Lists only the direct children's ids, in order.
std::vector<std::string> ids(const MenuNode& menu) {
  std::vector<std::string> out;
  for (const auto& child : menu.children()) out.push_back(child->id());
  return out;
}

TEST(MenuTree, ItemsGoWhereTheyAreAsked) {
  auto menu = node(MenuKind::menu, "m");
  auto a = node(MenuKind::normal, "a");
  auto b = node(MenuKind::check, "b");
  auto c = node(MenuKind::normal, "c");
  ASSERT_TRUE(menu->append({a, c}));
  // Position 1 puts b before the item that was at index 1, which is c.
  ASSERT_TRUE(menu->insert(1, {b}));
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(menu->insert(0, {c}));  // one item may appear twice
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"c", "a", "b", "c"}));
  // Removal by reference matches the node itself and takes its first occurrence, the copy at index
  // 0.
  ASSERT_TRUE(menu->remove(*c));  // the first occurrence
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(menu->remove_at(1), b);
  // An out-of-range remove_at returns nullptr instead of an error and leaves the menu unchanged.
  EXPECT_EQ(menu->remove_at(2), nullptr);
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(menu->insert(3, {b}).error(), "position 3 is past the end of the menu (2 items)");
  EXPECT_EQ(menu->remove(*b).error(), "the item `b` is not in this menu");
  // A normal item refuses children whatever is offered.
  EXPECT_EQ(a->append({b}).error(), "a MenuItem holds no items");
}

TEST(MenuTree, NoNodeEndsUpInsideItself) {
  auto menu = node(MenuKind::menu, "m");
  auto outer = node(MenuKind::submenu, "outer");
  auto inner = node(MenuKind::submenu, "inner");
  ASSERT_TRUE(menu->append({outer}));
  ASSERT_TRUE(outer->append({inner}));
  // Both calls would make outer its own descendant: directly here, and through inner, its child,
  // on the next line.
  EXPECT_FALSE(outer->append({outer}));
  EXPECT_FALSE(inner->append({outer}));
  // A node of kind menu can only be a root; nesting goes through a submenu node.
  EXPECT_EQ(menu->append({node(MenuKind::menu, "other")}).error(),
            "a menu cannot be an item of another menu; use a submenu");
  // A failed insertion of several items leaves the menu as it was.
  EXPECT_FALSE(inner->append({node(MenuKind::normal, "x"), outer}));
  EXPECT_TRUE(inner->children().empty());
  // find searches below direct children: inner is a grandchild of menu.
  EXPECT_EQ(menu->find("inner"), inner);
  EXPECT_EQ(menu->find("nothing"), nullptr);
}

// first removes second from within its own on_children_changed, so second's callback is skipped
// for that change. The test shows observers may be removed while notification is running.
TEST(MenuTree, ObserversHearEachChangeAndMayLeaveWhileTold) {
  struct Counter final : framework::detail::MenuObserver {
    MenuNode* node = nullptr;
    Counter* drop = nullptr;
    int items = 0;
    int changes = 0;
    void on_item_changed(MenuNode&) override { ++changes; }
    void on_children_changed(MenuNode&) override {
      ++items;
      if (drop) node->remove_observer(drop);
    }
  };
  auto menu = node(MenuKind::submenu, "m");
  Counter first, second;
  first.node = menu.get();
  first.drop = &second;
  menu->add_observer(&first);
  menu->add_observer(&second);
  ASSERT_TRUE(menu->append({node(MenuKind::normal, "a")}));
  EXPECT_EQ(first.items, 1);
  EXPECT_EQ(second.items, 0);  // removed before its turn, so not called
  // A text change calls on_item_changed only; the children count stays at 1.
  menu->set_text("Title");
  EXPECT_EQ(first.changes, 1);
  // menu was declared before the counters and so outlives them; removing first stops it holding a
  // pointer to a destroyed observer (second was already removed).
  menu->remove_observer(&first);
}

TEST(MenuTree, TheApplicationMenuBecomesPredefinedItems) {
  using framework::StandardItem;
  std::vector<framework::MenuItem> items;
  for (StandardItem kind : {StandardItem::undo, StandardItem::redo, StandardItem::cut})
    items.push_back(*framework::make_standard_item(kind));
  auto menu = framework::make_menu({*framework::make_submenu("Edit", true, std::move(items))});
  auto tree = framework::detail::menu_tree_from(*menu);
  ASSERT_EQ(tree->children().size(), 1u);
  const auto& edit = *tree->children()[0];
  EXPECT_EQ(edit.kind(), MenuKind::submenu);
  EXPECT_EQ(edit.text(), "Edit");
  ASSERT_EQ(edit.children().size(), 3u);
  // Undo is carried as a predefined action for the platform rather than a plain item.
  EXPECT_EQ(edit.children()[0]->action(), PredefinedAction::undo);
  EXPECT_EQ(edit.children()[1]->accelerator()->gtk, "<Control><Shift>z");
  // The tree keeps the '&' marker in the text; conversion to GTK underscores happens separately
  // through gtk_mnemonic_text.
  EXPECT_EQ(edit.children()[2]->text(), "Cu&t");
  EXPECT_EQ(edit.children()[2]->accelerator()->gtk, "<Control>x");
}

}  // namespace
