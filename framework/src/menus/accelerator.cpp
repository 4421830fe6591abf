/*
 * Converts a shortcut string such as "CmdOrCtrl+Shift+S" into a GTK accelerator string like
 * "<Control><Shift>s". gtk_accelerator splits on '+', treating a lone "+" or a trailing "++" as
 * the plus key. It trims and lowercases each part, then looks it up first as a modifier and
 * otherwise through key_name as the key. Modifiers gather into a bit set and are written before
 * the key, and any malformed part yields an error quoting the whole shortcut.
 */
#include "accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "framework/text.hpp"

namespace framework::detail {
namespace {

// Casts each byte to unsigned char first, since std::tolower is only defined for values in that
// range or EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Each value is its own bit, so a modifier given twice, as in "Ctrl+Control", sets the same bit
// and adds nothing.
enum Modifier : unsigned { control = 1, shift = 2, alt = 4, super = 8 };

std::optional<Modifier> modifier(std::string_view word) {
  struct Entry {
    std::string_view name;
    Modifier modifier;
  };
  static constexpr std::array<Entry, 13> table{{
      {"cmdorctrl", control},
      {"cmdorcontrol", control},
      {"commandorctrl", control},
      {"commandorcontrol", control},
      {"ctrl", control},
      {"control", control},
      {"shift", shift},
      {"alt", alt},
      {"option", alt},
      {"cmd", super},
      {"command", super},
      {"super", super},
      {"meta", super},
  }};
  // Matching is exact on the word, so the caller must trim and lowercase it first.
  for (const Entry& entry : table)
    if (entry.name == word) return entry.modifier;
  return std::nullopt;
}

// GDK's name for a key, from the page's name in lower case.
std::optional<std::string> key_name(std::string_view word) {
  // A single character is a letter or digit kept as is, or one of the punctuation keys below.
  if (word.size() == 1) {
    const char c = word[0];
    if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
    struct Symbol {
      char c;
      std::string_view name;
    };
    static constexpr std::array<Symbol, 12> symbols{{
        {'-', "minus"},
        {'=', "equal"},
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        {'\\', "backslash"},
        {'`', "grave"},
        {'+', "plus"},
    }};
    for (const Symbol& symbol : symbols)
      if (symbol.c == c) return std::string(symbol.name);
    return std::nullopt;
  }
  // The W3C names of letter and digit keys ("KeyS", "Digit1").
  if (word.size() == 4 && word.starts_with("key") &&
      std::isalpha(static_cast<unsigned char>(word[3])))
    return std::string(1, word[3]);
  // "digit" has five letters, so a six-letter word holds exactly one digit, as in "digit1" giving
  // "1".
  if (word.size() == 6 && word.starts_with("digit") &&
      std::isdigit(static_cast<unsigned char>(word[5])))
    return std::string(1, word[5]);
  // Function keys F1 to F24: "f12" gives "F12", while "f0", "f01", "f25" and "f1x" all fail.
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f') {
    int number = 0;
    for (char c : word.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && word[1] != '0') return framework::format("F{}", number);
    return std::nullopt;
  }
  struct Named {
    std::string_view name;
    std::string_view gdk;
  };
  static constexpr std::array<Named, 22> named{{
      {"plus", "plus"},        {"minus", "minus"},         {"space", "space"},
      {"tab", "Tab"},          {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"},    {"enter", "Return"},        {"return", "Return"},
      {"escape", "Escape"},    {"esc", "Escape"},          {"up", "Up"},
      {"down", "Down"},        {"left", "Left"},           {"right", "Right"},
      {"arrowup", "Up"},       {"arrowdown", "Down"},      {"arrowleft", "Left"},
      {"arrowright", "Right"}, {"home", "Home"},           {"end", "End"},
      {"pageup", "Page_Up"},
  }};
  for (const Named& entry : named)
    if (entry.name == word) return std::string(entry.gdk);
  if (word == "pagedown") return std::string("Page_Down");
  return std::nullopt;
}

}  // namespace

Result<std::string> gtk_accelerator(std::string_view shortcut) {
  auto invalid = [&](std::string_view reason) {
    return fail(framework::format("invalid accelerator `{}`: {}", shortcut, reason));
  };
  // '+' separates the parts and is a key too: "Ctrl++" and a lone "+" name the plus key.
  std::vector<std::string_view> parts;
  // For "Ctrl++", head becomes "Ctrl" and the plus key is appended after splitting. A trailing
  // single '+', as in "Ctrl+", still leaves an empty part.
  std::string_view head = shortcut;
  bool plus_key = false;
  if (shortcut == "+") {
    head = {};
    plus_key = true;
  } else if (shortcut.ends_with("++")) {
    head = shortcut.substr(0, shortcut.size() - 2);
    plus_key = true;
  }
  for (std::size_t start = 0; !head.empty();) {
    // find returns npos when no '+' remains, and min turns that into the end of head, so the last
    // part is taken whole.
    const std::size_t end = std::min(head.find('+', start), head.size());
    parts.push_back(head.substr(start, end - start));
    if (end == head.size()) break;
    start = end + 1;
  }
  if (plus_key) parts.push_back("+");
  unsigned modifiers = 0;
  std::optional<std::string> key;
  for (std::string_view raw : parts) {
    std::string_view part = raw;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Catches doubled or trailing separators, such as "Ctrl+", "Ctrl++S" or "Ctrl+ +S".
    if (part.empty()) return invalid("an empty part");
    const std::string word = lower(part);
    if (auto found = modifier(word)) {
      // Every modifier must come before the key, so "S+Ctrl" is rejected.
      if (key) return invalid(framework::format("the modifier `{}` follows the key", part));
      modifiers |= *found;
      continue;
    }
    if (key) return invalid(framework::format("more than one key (`{}`)", part));
    key = key_name(word);
    if (!key) return invalid(framework::format("unknown key `{}`", part));
  }
  if (!key) return invalid("no key");
  std::string text;
  // Modifiers are written in a fixed order whatever the input order: "Shift+Ctrl+A" gives
  // "<Control><Shift>a".
  if (modifiers & control) text += "<Control>";
  if (modifiers & shift) text += "<Shift>";
  if (modifiers & alt) text += "<Alt>";
  if (modifiers & super) text += "<Super>";
  return text + *key;
}

}  // namespace framework::detail
