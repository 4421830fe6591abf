#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

// The standard editing items. Each acts on whatever view has keyboard focus.
enum class StandardItem { undo, redo, cut, copy, paste, select_all };

struct Shortcut {
  bool shift = false;
  char key = 0;  // lower-case letter; the platform's primary modifier is implied
};

struct MenuItem {
  StandardItem kind;
  std::string label;  // may hold '&' before a mnemonic letter
  Shortcut shortcut;
};

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct Menu {
  std::string id;
  std::vector<Submenu> submenus;
};

// A standard item with the facility's default label and shortcut; `label` replaces the default
// when given.
Result<MenuItem> make_standard_item(StandardItem kind, std::string_view label = {});
Result<Submenu> make_submenu(std::string title, bool enabled, std::vector<MenuItem> items);
Result<Menu> make_menu(std::vector<Submenu> submenus);

// The label as shown: the mnemonic marker removed ("Cu&t" -> "Cut", "&&" -> "&").
std::string displayed_label(std::string_view label);

}  // namespace framework
