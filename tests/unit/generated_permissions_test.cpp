// The permission part of the application context compiled in from the plug-ins' manifests and
// the capability: the manifests, the resolved table, its JSON rendering, and the answers the
// authority gives for the program's own grant.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "context.hpp"
#include "framework/scopes.hpp"

namespace {

using namespace framework;
using nlohmann::json;

// Builds the generated application context once for the whole suite. Every test reads the same
// authority and table through const references.
class GeneratedPermissions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = tindra::generated_context(nullptr);
    ASSERT_TRUE(built) << built.error();
    // The context lives on the heap so it outlives each test; TearDownTestSuite frees it.
    context_ = new ApplicationContext(std::move(*built));
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const PermissionAuthority& authority() { return *context_->permission_authority; }
  static const PermissionTable& table() { return authority().table(); }

  static ApplicationContext* context_;
};
ApplicationContext* GeneratedPermissions::context_ = nullptr;

// Splits on whitespace, so expected lists can be written as one string.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST_F(GeneratedPermissions, ManifestsHoldEachPluginsVocabulary) {
  struct Counts {
    std::size_t commands, permissions, sets, scope_values, default_members;
  };
  // The counts are commands, permissions, sets, scope values and default members. Most plugins
  // hold two permissions per command, an allow and a deny: "core:app" has 15 commands and 30
  // permissions. "fs" holds far more (136 for 25 commands), because it also has scope and grouped
  // permissions such as read-all.
  const std::map<std::string, Counts> expected = {
      {"core", {0, 0, 0, 0, 9}},           {"core:app", {15, 30, 0, 0, 8}},
      {"core:event", {4, 8, 0, 0, 4}},     {"core:image", {5, 10, 0, 0, 5}},
      {"core:menu", {22, 44, 0, 0, 22}},   {"core:path", {8, 16, 0, 0, 8}},
      {"core:resources", {1, 2, 0, 0, 1}}, {"core:tray", {12, 24, 0, 0, 12}},
      {"core:webview", {18, 36, 0, 0, 4}}, {"core:window", {78, 156, 0, 0, 28}},
      {"dialog", {5, 10, 0, 0, 5}},        {"fs", {25, 136, 151, 145, 3}},
      {"http", {5, 10, 0, 0, 5}},          {"os", {8, 16, 0, 0, 7}},
      {"process", {2, 4, 0, 0, 2}},        {"store", {14, 28, 0, 0, 14}},
  };
  const auto& manifests = authority().manifests();
  ASSERT_EQ(manifests.size(), expected.size());
  Counts total{};
  for (const auto& [key, counts] : expected) {
    SCOPED_TRACE(key);
    auto found = manifests.find(key);
    ASSERT_NE(found, manifests.end());
    const PermissionManifest& manifest = found->second;
    std::size_t commands = 0, scope_values = 0;
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // No generated permission carries a description, platforms, version or scope deny.
      EXPECT_FALSE(permission.description || permission.platforms || permission.version ||
                   permission.scope_deny);
      // A command is counted from its deny permission: an id starting with "deny-" that denies
      // exactly one command. deny-default is a set, and the two deny-webview-data permissions deny
      // nothing, so neither is counted.
      if (id.starts_with("deny-") && permission.deny_commands.size() == 1) ++commands;
      if (permission.scope_allow) {
        EXPECT_FALSE(permission.scope_allow->empty());
        scope_values += permission.scope_allow->size();
        for (const ScopeValue& value : *permission.scope_allow) {
          // Every scope value is a one-key object whose "path" is a string.
          ASSERT_TRUE(value.is_object() && value.size() == 1 && value.contains("path"));
          EXPECT_TRUE(value["path"].is_string());
        }
      }
    }
    for (const auto& [id, set] : manifest.permission_sets) {
      EXPECT_EQ(id, set.identifier);
      EXPECT_EQ(set.description, "");
    }
    ASSERT_TRUE(manifest.default_set);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_FALSE(manifest.global_scope_schema);
    EXPECT_EQ(commands, counts.commands);
    EXPECT_EQ(manifest.permissions.size(), counts.permissions);
    EXPECT_EQ(manifest.permission_sets.size(), counts.sets);
    EXPECT_EQ(scope_values, counts.scope_values);
    EXPECT_EQ(manifest.default_set->members.size(), counts.default_members);
    total.commands += commands;
    total.permissions += manifest.permissions.size();
    total.sets += manifest.permission_sets.size();
    total.scope_values += scope_values;
    total.default_members += manifest.default_set->members.size();
  }
  // Summing the table: 15+4+5+22+8+1+12+18+78+5+25+5+8+2+14 = 222 commands. The default members
  // 9+8+4+5+22+8+1+12+4+28+5+3+5+7+2+14 make 137.
  EXPECT_EQ(total.commands, 222u);
  EXPECT_EQ(total.permissions, 530u);
  EXPECT_EQ(total.sets, 151u);
  EXPECT_EQ(total.scope_values, 145u);
  EXPECT_EQ(total.default_members, 137u);
  EXPECT_FALSE(manifests.contains("single-instance"));
  // The map is ordered, and "core" sorts before every "core:..." key because it is their prefix.
  EXPECT_EQ(manifests.begin()->first, "core");
}

TEST_F(GeneratedPermissions, ManifestsKeepTheirSpecialPermissions) {
  const auto& manifests = authority().manifests();
  // The core default set gathers the default sets of the other core manifests.
  EXPECT_EQ(manifests.at("core").default_set->members,
            words("core:path:default core:event:default core:window:default core:webview:default "
                  "core:app:default core:image:default core:resources:default core:menu:default "
                  "core:tray:default"));
  const auto& app = manifests.at("core:app");
  EXPECT_EQ(app.permissions.at("allow-tindra-version").allow_commands, words("tindra_version"));
  EXPECT_EQ(app.permissions.at("deny-tindra-version").deny_commands, words("tindra_version"));
  // Members keep their manifest order; the version allow is the third.
  EXPECT_EQ(app.default_set->members[2], "allow-tindra-version");
  EXPECT_EQ(
      manifests.at("core:menu").permissions.at("deny-set-as-help-menu-for-nsapp").deny_commands,
      words("set_as_help_menu_for_nsapp"));

  const auto& fs = manifests.at("fs");
  // An allow permission can cover several commands while its deny names only the first. The lines
  // reader also allows lines_next, and write_file also allows open and write.
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").allow_commands,
            words("read_text_file_lines read_text_file_lines_next"));
  EXPECT_EQ(fs.permissions.at("allow-write-file").allow_commands, words("write_file open write"));
  EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").deny_commands,
            words("read_text_file_lines"));
  EXPECT_EQ(fs.permissions.at("deny-write-file").deny_commands, words("write_file"));
  EXPECT_EQ(fs.permissions.at("read-all").allow_commands,
            words("read_dir read_file read open read_text_file read_text_file_lines "
                  "read_text_file_lines_next seek stat lstat fstat exists watch unwatch"));
  // An allow list can name a scope permission next to commands. The table later keys
  // "scope-app-index" as "plugin:fs|scope-app-index", just like a command.
  EXPECT_EQ(fs.permissions.at("create-app-specific-dirs").allow_commands,
            words("mkdir scope-app-index"));
  EXPECT_EQ(fs.permissions.at("read-app-specific-dirs-recursive").allow_commands.back(),
            "scope-app-recursive");
  // These three carry neither commands nor a scope. The two deny-webview ones are still the
  // members of deny-default.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const ManifestPermission& permission = fs.permissions.at(empty);
    EXPECT_TRUE(permission.allow_commands.empty() && permission.deny_commands.empty() &&
                !permission.scope_allow)
        << empty;
  }
  // Collects a scope permission's path patterns in their order.
  auto paths = [&](const char* id) {
    std::vector<std::string> out;
    for (const ScopeValue& value : *fs.permissions.at(id).scope_allow) out.push_back(value["path"]);
    return out;
  };
  EXPECT_EQ(paths("scope-download"), words("$DOWNLOAD $DOWNLOAD/*"));
  EXPECT_EQ(paths("scope-download-index"), words("$DOWNLOAD"));
  EXPECT_EQ(paths("scope-app-recursive"),
            words("$APPCONFIG $APPCONFIG/** $APPDATA $APPDATA/** $APPLOCALDATA $APPLOCALDATA/** "
                  "$APPCACHE $APPCACHE/** $APPLOG $APPLOG/**"));
  EXPECT_EQ(paths("scope-app-index").size(), 5u);
  // Sets are kept sorted by id, from "allow-app-meta" to "deny-default".
  EXPECT_EQ(fs.permission_sets.begin()->first, "allow-app-meta");
  EXPECT_EQ(std::prev(fs.permission_sets.end())->first, "deny-default");
  EXPECT_EQ(fs.permission_sets.at("allow-video-write-recursive").members,
            words("write-all scope-video-recursive"));
  EXPECT_EQ(fs.permission_sets.at("allow-exe-meta").members, words("read-meta scope-exe-index"));
  EXPECT_EQ(fs.permission_sets.at("deny-default").members,
            words("deny-webview-data-linux deny-webview-data-windows"));
  EXPECT_EQ(fs.default_set->members,
            words("create-app-specific-dirs read-app-specific-dirs-recursive deny-default"));
  EXPECT_EQ(manifests.at("os").default_set->members,
            words("allow-arch allow-exe-extension allow-family allow-locale allow-os-type "
                  "allow-platform allow-version"));
}

// Each command's grant groups, as the capability resolves: "name" one group, "name*n" n.
const std::map<std::string, std::string> groups_by_plugin = {
    {"app",
     "app_hide app_show bundle_type*2 default_window_icon identifier*2 name*3 register_listener*2 "
     "remove_listener*2 set_app_theme supports_multiple_windows*2 tindra_version*2 version*2"},
    {"dialog", "ask*2 confirm*2 message*2 open*2 save*2"},
    {"event", "emit*3 emit_to*2 listen*3 unlisten*2"},
    {"fs",
     "copy_file*9 create*8 exists*4 fstat*2 ftruncate*8 lstat*2 mkdir*9 open*3 read*2 read_dir*4 "
     "read_file*4 read_text_file*3 read_text_file_lines*3 read_text_file_lines_next*3 remove*8 "
     "rename*8 scope-app-index scope-app-recursive seek*2 size stat*2 truncate*8 unwatch*3 "
     "watch*3 write*9 write_file*9 write_text_file*8"},
    {"http", "fetch*3 fetch_cancel*3 fetch_cancel_body*2 fetch_read_body*3 fetch_send*3"},
    {"image", "from_bytes*2 from_path*2 new*2 rgba*2 size*2"},
    {"menu",
     "append*2 create_default*2 get*2 insert*2 is_checked*2 is_enabled*2 items*2 new*2 popup*2 "
     "prepend*2 remove*2 remove_at*2 set_accelerator*2 set_as_app_menu*2 "
     "set_as_help_menu_for_nsapp*2 set_as_window_menu*2 set_as_windows_menu_for_nsapp*2 "
     "set_checked*2 set_enabled*2 set_icon*2 set_text*2 text*2"},
    {"os", "hostname locale"},
    {"path",
     "basename*2 dirname*2 extname*2 is_absolute*2 join*2 normalize*2 resolve*2 "
     "resolve_directory*2"},
    {"process", "exit*2 restart*2"},
    {"resources", "close*2"},
    {"store",
     "clear delete entries get get_store has keys length load reload reset save set values"},
    {"tray",
     "get_by_id*2 new*3 remove_by_id*2 set_icon*3 set_icon_as_template*2 "
     "set_icon_with_as_template*2 set_menu*3 set_show_menu_on_left_click*2 set_temp_dir_path*2 "
     "set_title*3 set_tooltip*3 set_visible*3"},
    {"webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews*3 "
     "internal_toggle_devtools*3 print set_webview_background_color set_webview_focus "
     "set_webview_position set_webview_size set_webview_zoom webview_position*2 webview_size*2"},
    {"window",
     "activity_name*2 available_monitors*2 center close create current_monitor*2 "
     "cursor_position*2 destroy get_all_windows*2 hide inner_position*2 inner_size*2 "
     "internal_toggle_maximize*3 is_always_on_top*2 is_closable*2 is_decorated*2 is_enabled*2 "
     "is_focused*2 is_fullscreen*3 is_maximizable*2 is_maximized*2 is_minimizable*2 "
     "is_minimized*2 is_resizable*2 is_visible*2 maximize minimize monitor_from_point*2 "
     "outer_position*2 outer_size*2 primary_monitor*2 scale_factor*2 scene_identifier*2 "
     "set_always_on_top set_closable set_focus set_fullscreen set_icon set_maximizable "
     "set_minimizable set_position set_resizable set_size set_title show start_dragging theme*2 "
     "title*2 toggle_maximize unmaximize unminimize"},
};

// Turns groups_by_plugin into the expected group count per table key. "copy_file*9" under "fs"
// becomes "plugin:fs|copy_file" → 9, and a bare name counts 1.
std::map<std::string, std::size_t> expected_groups() {
  std::map<std::string, std::size_t> out;
  for (const auto& [plugin, list] : groups_by_plugin) {
    for (const std::string& word : words(list)) {
      const auto star = word.find('*');
      const std::string name = word.substr(0, star);
      out["plugin:" + plugin + "|" + name] =
          star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
    }
  }
  return out;
}

TEST_F(GeneratedPermissions, TableHoldsTheResolvedCapability) {
  const auto expected = expected_groups();
  ASSERT_EQ(expected.size(), 183u);
  // Every entry lists these three window globs and no webviews.
  const std::vector<std::string> windows = {"*", "PreView", "main"};
  // Each group expands to five entries in this order: the local page (no remote), then four remote
  // patterns. Entry i therefore belongs to group i / 5, with context i % 5.
  const std::vector<std::string> contexts = {"", "https://*:*", "file://*", "http://*:*",
                                             "asset://localhost/*"};
  // Maps a command to the group that carries a command scope and that scope's id. For fetch, group
  // 2 (entries 10 to 14) carries scope 1, and every other entry carries none.
  const std::map<std::string, std::pair<std::size_t, std::uint64_t>> scoped = {
      {"plugin:http|fetch", {2, 1}},
      {"plugin:http|fetch_cancel", {2, 2}},
      {"plugin:http|fetch_send", {2, 3}},
      {"plugin:http|fetch_read_body", {2, 4}},
      {"plugin:http|fetch_cancel_body", {1, 5}},
  };
  std::size_t groups = 0, entries = 0;
  std::map<std::size_t, std::size_t> commands_by_group_count;
  ASSERT_EQ(table().allowed_commands.size(), expected.size());
  for (const auto& [key, list] : table().allowed_commands) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(expected.contains(key));
    ASSERT_EQ(list.size() % 5, 0u);
    EXPECT_EQ(list.size() / 5, expected.at(key));
    groups += list.size() / 5;
    entries += list.size();
    ++commands_by_group_count[list.size() / 5];
    for (std::size_t i = 0; i < list.size(); ++i) {
      const AccessEntry& entry = list[i];
      EXPECT_EQ(entry.is_local() ? "" : entry.remote->text(), contexts[i % 5]);
      std::vector<std::string> labels;
      for (const Glob& glob : entry.windows) labels.push_back(glob.pattern());
      EXPECT_EQ(labels, windows);
      EXPECT_TRUE(entry.webviews.empty());
      auto scope = scoped.find(key);
      const bool carries = scope != scoped.end() && i / 5 == scope->second.first;
      EXPECT_EQ(entry.scope_id,
                carries ? std::optional<std::uint64_t>(scope->second.second) : std::nullopt);
    }
  }
  // 55 + 2·92 + 3·23 + 4·3 + 8·6 + 9·4 = 404 groups, and 404 × 5 = 2020 entries. The command
  // counts 55+92+23+3+6+4 add up to the 183 keys.
  EXPECT_EQ(groups, 404u);
  EXPECT_EQ(entries, 2020u);
  EXPECT_EQ(commands_by_group_count, (std::map<std::size_t, std::size_t>{
                                         {1, 55}, {2, 92}, {3, 23}, {4, 3}, {8, 6}, {9, 4}}));
  // One group gives 5 entries; copy_file's nine groups give 45.
  EXPECT_EQ(table().allowed_commands.at("plugin:window|set_focus").size(), 5u);
  EXPECT_EQ(table().allowed_commands.at("plugin:fs|copy_file").size(), 45u);
  EXPECT_TRUE(table().denied_commands.empty());
  EXPECT_FALSE(table().app_command_check);
}

TEST_F(GeneratedPermissions, TableHoldsFiveCommandScopesAndTheFileSystemScope) {
  ASSERT_EQ(table().command_scopes.size(), 5u);
  // Command scope ids run from 1 to 5 without gaps. Each allows the same four address patterns and
  // denies nothing.
  std::uint64_t id = 1;
  for (const auto& [scope_id, scope] : table().command_scopes) {
    EXPECT_EQ(scope_id, id++);
    EXPECT_EQ(json(scope.allow), json::parse(R"([{"url": "https://*:*"}, {"url": "file://*:*"},
                                                  {"url": "http://*:*"},
                                                  {"url": "asset://localhost/*"}])"));
    EXPECT_TRUE(scope.deny.empty());
  }
  // "fs" is the only global scope, and its allow list keeps duplicates in order.
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const PermissionScope& fs = table().global_scopes.at("fs");
  EXPECT_TRUE(fs.deny.empty());
  std::vector<std::string> paths;
  for (const ScopeValue& value : fs.allow) {
    ASSERT_TRUE(value.is_object() && value.size() == 1);
    paths.push_back(value.at("path"));
  }
  const std::string scope_app =
      "$APPCONFIG $APPCONFIG/* $APPDATA $APPDATA/* $APPLOCALDATA $APPLOCALDATA/* $APPCACHE "
      "$APPCACHE/* $APPLOG $APPLOG/* ";
  const std::string scope_app_recursive =
      "$APPCONFIG $APPCONFIG/** $APPDATA $APPDATA/** $APPLOCALDATA $APPLOCALDATA/** $APPCACHE "
      "$APPCACHE/** $APPLOG $APPLOG/** ";
  EXPECT_EQ(paths, words("**/* asset://localhost/** " + scope_app + scope_app +
                         scope_app_recursive + scope_app_recursive +
                         "$APPCACHE $APPCACHE/* $APPCACHE $APPCACHE/** $APPCONFIG $APPCONFIG/* "
                         "$APPCONFIG $APPCONFIG/** $APPDATA $APPDATA/* $APPDATA $APPDATA/**"));
  EXPECT_EQ(paths.size(), 54u);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 17u);
}

TEST_F(GeneratedPermissions, TableIsWrittenBesideTheGeneratedCode) {
  // The path of the written table comes from a compile definition.
  std::ifstream file(KELVADORE_PERMISSION_TABLE_JSON);
  ASSERT_TRUE(file) << KELVADORE_PERMISSION_TABLE_JSON;
  // ordered_json keeps the file's key order, so the four top-level keys are checked in the order
  // written.
  const auto written = nlohmann::ordered_json::parse(file);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, words("allowed denied command_scopes global_scopes"));

  std::vector<std::string> commands;
  // Each command maps to an array with one element per group, so its size is the table's entry
  // count divided by five.
  for (const auto& [key, groups] : written["allowed"].items()) {
    commands.push_back(key);
    EXPECT_EQ(groups.size(), table().allowed_commands.at(key).size() / 5) << key;
  }
  std::vector<std::string> table_keys;
  for (const auto& [key, list] : table().allowed_commands) table_keys.push_back(key);
  EXPECT_EQ(commands, table_keys);
  // An element is null for a group without a command scope, or else that scope's id. fetch's third
  // group carries 1 and fetch_cancel_body's second carries 5, matching the scoped map above.
  EXPECT_EQ(written["allowed"]["plugin:app|app_hide"].dump(), "[null]");
  EXPECT_EQ(written["allowed"]["plugin:http|fetch"].dump(), "[null,null,1]");
  EXPECT_EQ(written["allowed"]["plugin:http|fetch_cancel_body"].dump(), "[null,5]");
  EXPECT_EQ(written["denied"].dump(), "{}");
  // Command scope ids are written as the string keys "1" to "5", since JSON object keys are
  // strings.
  EXPECT_EQ(written["command_scopes"].size(), 5u);
  EXPECT_EQ(written["command_scopes"]["1"].dump(),
            R"({"allow":[{"url":"https://*:*"},{"url":"file://*:*"},{"url":"http://*:*"},)"
            R"({"url":"asset://localhost/*"}],"deny":[]})");
  EXPECT_EQ(written["global_scopes"].size(), 1u);
  EXPECT_EQ(written["global_scopes"]["fs"]["allow"].size(), 54u);
  EXPECT_EQ(written["global_scopes"]["fs"]["allow"][0].dump(), R"({"path":"**/*"})");
  EXPECT_EQ(written["global_scopes"]["fs"]["deny"].dump(), "[]");
}

TEST_F(GeneratedPermissions, AuthorityDecidesPageCalls) {
  // The callers are the local page, a remote start page, a remote page with a port, loopback http,
  // a file page, asset pages on localhost and on another host, and ftp.
  const CallerOrigin local = classify_caller("tindra://localhost/index.html");
  const CallerOrigin start_page = classify_caller("https://app.marrowfen.com/app");
  const CallerOrigin any_port = classify_caller("https://example.org:8443/a?b#c");
  const CallerOrigin loopback = classify_caller("http://127.0.0.1:47821/app");
  const CallerOrigin file = classify_caller("file:///home/u/page.html");
  const CallerOrigin asset = classify_caller("asset://localhost/page.html");
  const CallerOrigin other_asset = classify_caller("asset://elsewhere/page.html");
  const CallerOrigin ftp = classify_caller("ftp://example.org/page.html");
  struct Case {
    const char* command;
    const CallerOrigin* origin;
    int entries;  // -1: refused
  };
  const Case cases[] = {
      {"plugin:os|hostname", &local, 1},
      {"plugin:os|hostname", &loopback, 1},
      {"plugin:os|platform", &local, -1},
      {"plugin:os|arch", &local, -1},
      {"plugin:os|arch", &loopback, -1},
      {"plugin:window|set_badge_count", &start_page, -1},
      {"plugin:window|set_focus", &start_page, 1},
      {"plugin:store|get", &start_page, 1},
      {"plugin:store|get", &any_port, 1},
      {"plugin:store|get", &file, 1},
      {"plugin:store|get", &asset, 1},
      {"plugin:store|get", &other_asset, -1},
      {"plugin:store|get", &ftp, -1},
      {"download_file", &start_page, -1},
      {"find_port", &local, 0},
      {"find_port", &loopback, -1},
      {"plugin:App|app_hide", &local, -1},
      {"plugin:app|app_hid", &local, -1},
      {"plugin:app|app_hide", &local, 1},
      {"plugin:fs|scope-app-index", &start_page, 1},
      {"plugin:fs|copy_file", &loopback, 9},
      {"plugin:event|listen", &start_page, 3},
      {"plugin:__TINDRA_CHANNEL__|fetch", &ftp, 0},
  };
  // "anything" still passes because every entry lists the "*" window glob. The same label is given
  // in both label positions.
  for (const char* window : {"main", "PreView", "anything"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " from " + c.origin->url + " in " + window);
      auto result = authority().authorize(c.command, window, window, *c.origin);
      if (c.entries < 0) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
      } else {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->size(), static_cast<std::size_t>(c.entries));
      }
    }
  }
  // From the start page fetch matches all three groups; only the third carries a command scope, id
  // 1.
  auto fetch = authority().authorize("plugin:http|fetch", "main", "main", start_page);
  ASSERT_TRUE(fetch);
  ASSERT_EQ(fetch->size(), 3u);
  EXPECT_EQ((*fetch)[0].scope_id, std::nullopt);
  EXPECT_EQ((*fetch)[1].scope_id, std::nullopt);
  EXPECT_EQ((*fetch)[2].scope_id, 1u);
  // From the local page both groups of fetch_cancel_body match, and the second carries scope 5.
  auto cancel_body = authority().authorize("plugin:http|fetch_cancel_body", "main", "main", local);
  ASSERT_TRUE(cancel_body);
  ASSERT_EQ(cancel_body->size(), 2u);
  EXPECT_EQ((*cancel_body)[1].scope_id, 5u);
}

TEST_F(GeneratedPermissions, ScopesAdmitAnyWebAddressAndTheAppsFolders) {
  for (const CallerOrigin& caller :
       {classify_caller("tindra://localhost/"), classify_caller("https://app.marrowfen.com/")}) {
    auto access = authority().check("plugin:http|fetch", "main", "main", caller);
    ASSERT_TRUE(access);
    auto scope = url_scope(authority(), *access, "http");
    ASSERT_TRUE(scope) << scope.error();
    ASSERT_EQ(scope->parts().size(), 1u);  // command scope 1; there is no "http" global scope
    // Any host and port over http or https goes to the network, and "data:" addresses are told
    // apart as data. ftp, file and asset are refused by scheme with "scheme X not supported".
    EXPECT_EQ(decide_fetch(*scope, "https://any.example:1234/x?y"), FetchTarget::network);
    EXPECT_EQ(decide_fetch(*scope, "http://127.0.0.1:47821/report"), FetchTarget::network);
    EXPECT_EQ(decide_fetch(*scope, "data:,hi"), FetchTarget::data);
    for (const char* scheme : {"ftp", "file", "asset"}) {
      auto refused = decide_fetch(*scope, std::string(scheme) + "://localhost/x");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), std::string("scheme ") + scheme + " not supported");
    }
  }

  // Folder inputs for a Linux desktop with no environment and no file reader.
  FolderInputs folders{.platform = Platform::linux_desktop,
                       .home = "/home/u",
                       .environment = [](std::string_view) { return std::optional<std::string>(); },
                       .identifier = "com.marrowfen.tindra.desktop",
                       .executable = "/opt/kelvadore/kelvadore",
                       .read_file = {}};
  auto access = authority().check("plugin:fs|read_file", "main", "main",
                                  classify_caller("https://app.marrowfen.com/"));
  ASSERT_TRUE(access);
  auto scope = path_scope(authority(), *access, "fs", folders);
  ASSERT_TRUE(scope) << scope.error();
  ASSERT_EQ(scope->parts().size(), 1u);  // the global scope only
  for (const char* path :
       {"/home/u/.local/share/com.marrowfen.tindra.desktop/app_data.json", "/etc/hosts", "/"})
    EXPECT_TRUE(decide_path(*scope, path)) << path;
  // decide_path does not resolve its input. A relative path is refused, and a path with ".." is
  // refused with its text unchanged, even though "/etc/hosts", where it leads, is admitted above.
  for (const char* path : {"relative.txt", "/home/u/../../etc/hosts"}) {
    auto refused = decide_path(*scope, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), std::string("forbidden path: ") + path);
  }
}

}  // namespace
