/*
 * Builds menu values: standard edit items with default labels and shortcuts, titled submenus, and
 * menus with distinct ids. It also strips the '&' markers from labels for display.
 */
#include "framework/menu.hpp"

#include <atomic>

#include "framework/text.hpp"

namespace framework {

Result<MenuItem> make_standard_item(StandardItem kind, std::string_view label) {
  struct Default {
    std::string_view label;
    Shortcut shortcut;
  };
  // Entries are indexed by the numeric StandardItem value, so their order must follow that enum.
  static constexpr Default defaults[] = {
      {"Undo", {false, 'z'}},  {"Redo", {true, 'z'}},    {"Cu&t", {false, 'x'}},
      {"&Copy", {false, 'c'}}, {"&Paste", {false, 'v'}}, {"Select &All", {false, 'a'}},
  };
  const auto index = static_cast<std::size_t>(kind);
  if (index >= std::size(defaults)) return fail("unknown standard menu item");
  const Default& d = defaults[index];
  return MenuItem{kind, std::string(label.empty() ? d.label : label), d.shortcut};
}

Result<Submenu> make_submenu(std::string title, bool enabled, std::vector<MenuItem> items) {
  if (title.empty()) return fail("a submenu needs a title");
  return Submenu{std::move(title), enabled, std::move(items)};
}

Result<Menu> make_menu(std::vector<Submenu> submenus) {
  // Atomic, so concurrent calls still get distinct ids: the first menu is "menu-0", the next
  // "menu-1".
  static std::atomic<unsigned> next_id{0};
  return Menu{framework::format("menu-{}", next_id++), std::move(submenus)};
}

std::string displayed_label(std::string_view label) {
  std::string shown;
  // For "Cu&t" the '&' is dropped, giving "Cut"; a trailing lone '&' is kept as is.
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) ++i;  // "&&" is a literal '&'
    shown += label[i];
  }
  return shown;
}

}  // namespace framework
