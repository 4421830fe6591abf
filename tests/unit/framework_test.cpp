// The framework's portable pieces: window settings, menus, globs, versions and folders.
#include <gtest/gtest.h>

#include <map>

#include "framework/context.hpp"
#include "framework/glob.hpp"
#include "framework/json_depth.hpp"
#include "framework/menu.hpp"
#include "framework/paths.hpp"
#include "framework/window_settings.hpp"

namespace {

using namespace framework;

// Absent keys keep their defaults, so min_height stays unset and resizable stays true; an explicit
// null parent leaves it unset, and the theme string "Dark" maps to Theme::dark.
TEST(WindowSettings, ReadsEveryKeyAndKeepsDefaultsForAbsentOnes) {
  auto s = parse_window_settings(
      R"({"label":"side","title":"T","url":"tindra://localhost/x","width":640,"height":480,)"
      R"("minWidth":100,"maxHeight":900,"visible":false,"center":true,"theme":"Dark",)"
      R"("backgroundColor":"#102030","parent":null,"incognito":true})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->label, "side");
  EXPECT_EQ(s->url, "tindra://localhost/x");
  EXPECT_EQ(s->width, 640);
  EXPECT_EQ(s->min_width, 100);
  EXPECT_FALSE(s->min_height);
  EXPECT_EQ(s->max_height, 900);
  EXPECT_FALSE(s->visible);
  EXPECT_TRUE(s->center);
  EXPECT_EQ(s->theme, Theme::dark);
  EXPECT_EQ(s->background_color, "#102030");
  EXPECT_FALSE(s->parent);
  EXPECT_TRUE(s->incognito);
  EXPECT_TRUE(s->resizable);  // absent: default
}

TEST(WindowSettings, RejectsWhatCannotBeAWindow) {
  // Each malformed text maps to its exact error message; a type error names the key, and null
  // counts as the wrong type for a string key such as title.
  const std::map<std::string, std::string> cases = {
      {"not json", "window settings are not valid JSON"},
      {"[]", "window settings must be a JSON object"},
      {R"({"width":"800"})", "window setting \"width\" must be a number"},
      {R"({"visible":1})", "window setting \"visible\" must be a boolean"},
      {R"({"title":null})", "window setting \"title\" must be a string"},
      {R"({"theme":"Blue"})", "window setting \"theme\": unknown theme \"Blue\""},
      {R"({"label":""})", "window setting \"label\" must not be empty"},
      {R"({"height":0})", "window width and height must be positive"},
  };
  // Every case must fail and give its exact message, so rewording any error changes this table.
  for (const auto& [text, error] : cases) {
    auto s = parse_window_settings(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error(), error) << text;
  }
}

// '&' marks the mnemonic letter and displayed_label removes it; the key is stored lower-case, and
// only the shift flag tells redo from undo.
TEST(Menu, StandardItemsCarryTheirDefaultLabelsAndShortcuts) {
  struct Case {
    StandardItem kind;
    const char* label;
    const char* shown;
    bool shift;
    char key;
  };
  const Case cases[] = {
      {StandardItem::undo, "Undo", "Undo", false, 'z'},
      {StandardItem::redo, "Redo", "Redo", true, 'z'},
      {StandardItem::cut, "Cu&t", "Cut", false, 'x'},
      {StandardItem::copy, "&Copy", "Copy", false, 'c'},
      {StandardItem::paste, "&Paste", "Paste", false, 'v'},
      {StandardItem::select_all, "Select &All", "Select All", false, 'a'},
  };
  for (const Case& c : cases) {
    auto item = make_standard_item(c.kind);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, c.label);
    EXPECT_EQ(displayed_label(item->label), c.shown);
    EXPECT_EQ(item->shortcut.shift, c.shift) << c.label;
    EXPECT_EQ(item->shortcut.key, c.key) << c.label;
  }
  // A doubled "&&" shows as one literal ampersand.
  EXPECT_EQ(displayed_label("Fish && Chips"), "Fish & Chips");
  // A given label replaces the default one for the same kind of item.
  EXPECT_EQ(make_standard_item(StandardItem::copy, "Duplicate")->label, "Duplicate");
}

// '*' matches any run including an empty one, '?' exactly one character, brackets a set or range
// with '!' negating, and a backslash escapes; "**" acts like "*". Compiling fails on an unclosed
// bracket or a trailing backslash.
TEST(Glob, MatchesLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false},
      {"main", "main2", false},   {"*", "", true},
      {"*", "anything", true},    {"ma*", "main", true},
      {"*in", "main", true},      {"m*n", "main", true},
      {"m*x", "main", false},     {"m?in", "main", true},
      {"m?in", "min", false},     {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false}, {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},    {"\\*", "*", true},
      {"\\*", "a", false},        {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false}, {"**", "x", true},
  };
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  EXPECT_FALSE(Glob::compile("[abc"));
  EXPECT_FALSE(Glob::compile("abc\\"));
}

// Exactly three dot-separated numbers without leading zeros, an optional non-empty pre-release
// after '-' and build after '+'; numeric pre-release parts must not have leading zeros, and each
// number must fit in 64 bits, so 2^64 = 18446744073709551616 is refused. The error quotes the
// input.
TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  auto v = parse_semantic_version("1.0.2");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 2u);
  EXPECT_TRUE(v->pre_release.empty() && v->build.empty());
  EXPECT_EQ(v->to_string(), "1.0.2");
  EXPECT_EQ(parse_semantic_version("2.10.0-rc.1+build.5")->to_string(), "2.10.0-rc.1+build.5");
  for (const char* bad : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-", "1.0.0-01", "1..0",
                          "1.0.0.0", "-1.0.0", "1.0.0+", "18446744073709551616.0.0"}) {
    auto parsed = parse_semantic_version(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), std::string("invalid semantic version \"") + bad + "\"");
  }
}

TEST(AppFolders, FollowEachPlatformsRules) {
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", "/xdg/data"},
                                                  {"XDG_CACHE_HOME", "relative/cache"},
                                                  {"XDG_CONFIG_HOME", ""}};
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  const std::string id = "com.marrowfen.tindra.desktop";
  // On Linux an absolute XDG_DATA_HOME is used as the base, giving "/xdg/data/" plus the
  // identifier.
  auto linux_folders = resolve_app_folders(Platform::linux_desktop, "/home/u", lookup, id);
  ASSERT_TRUE(linux_folders);
  EXPECT_EQ(linux_folders->app_data, "/xdg/data/" + id);
  // A relative or empty variable is ignored, as the XDG rules say.
  EXPECT_EQ(linux_folders->app_cache, "/home/u/.cache/" + id);
  EXPECT_EQ(linux_folders->app_config, "/home/u/.config/" + id);

  auto mac = resolve_app_folders(Platform::macos, "/Users/u", lookup, id);
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->app_data, "/Users/u/Library/Application Support/" + id);
  EXPECT_EQ(mac->app_cache, "/Users/u/Library/Caches/" + id);
  // On macOS the config folder is the same Application Support folder as the data folder.
  EXPECT_EQ(mac->app_config, mac->app_data);

  EXPECT_EQ(platform_facts(Platform::linux_desktop).opener, "/usr/bin/xdg-open");
  EXPECT_EQ(platform_facts(Platform::macos).opener, "/usr/bin/open");
  // An identifier such as "../x" is refused rather than joined onto the base folder.
  EXPECT_FALSE(resolve_app_folders(Platform::linux_desktop, "/home/u", lookup, "../x"));
  // An empty home and no variables at all give this exact error.
  auto no_home = resolve_app_folders(
      Platform::linux_desktop, "", [](std::string_view) { return std::optional<std::string>(); },
      id);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "the home folder is unknown");
}

}  // namespace

namespace {

// Depth counts brackets outside string literals, and an escaped quote does not end a string; in
// R"("\\" [[)" the string holds an escaped backslash, so the next quote closes it and "[[" reaches
// depth 2, over the limit of 1.
TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool exceeds;
  };
  // A hundred thousand nested arrays must simply report exceeding the limit of 512.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // In {"a":[{"b":[]}]} the openers {, [, {, [ reach depth 4, over a limit of 3 but within a limit
  // of 4.
  const Case cases[] = {
      {"{}", 1, false},
      {"[[1]]", 1, true},
      {"[[1]]", 2, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"(["[[[[[[", "\"[[[["])", 1, false},
      {R"("\\" [[)", 1, true},
      {deep, 512, true},
      {"]]]][[", 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(framework::json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text.substr(0, 40);
}

}  // namespace
