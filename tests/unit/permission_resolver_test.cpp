// The build-time resolver: manifests from their data, capabilities resolved by the framework's
// rules, and the refusals that stop the build.
#include "framework/permission_resolver.hpp"

#include <gtest/gtest.h>

namespace {

using namespace framework;
using nlohmann::json;

// Manifests in the data format, keyed as the plug-ins' folders would key them. Word lists named
// by a manifest are looked up in `lists`.
ManifestCollection manifests_from(
    const std::map<std::string, json>& data,
    const std::map<std::string, std::vector<std::string>>& lists = {}) {
  // Each entry is parsed on its own, with a reader that serves word lists only from `lists`. A
  // manifest that fails to parse is reported as a test failure naming its key and is then left out
  // of the result, so the other entries are still returned.
  ManifestCollection manifests;
  for (const auto& [key, manifest_data] : data) {
    auto manifest = parse_manifest(manifest_data,
                                   [&](std::string_view file) -> Result<std::vector<std::string>> {
                                     // The conversion to std::string is needed because the map
                                     // uses the default comparator, whose find accepts only the
                                     // map's own key type.
                                     auto found = lists.find(std::string(file));
                                     if (found == lists.end())
                                       return fail("no list " + std::string(file));
                                     return found->second;
                                   });
    // EXPECT rather than ASSERT, so one bad manifest does not stop the loop over the rest.
    EXPECT_TRUE(manifest) << key << ": " << manifest.error();
    if (manifest) manifests.emplace(key, std::move(*manifest));
  }
  return manifests;
}

// There are four manifests. "core" holds only a default set naming the default sets of core:a and
// core:b. core:a refers to its generated permissions, with the underscore of two_words written as
// a hyphen in allow-two-words. core:b adds a scoped permission and two sets, and "nested" contains
// the set "both" and also reaches into core:a. "files" has one permission with a scope but no
// commands, and an empty default.
ManifestCollection small_manifests() {
  return manifests_from({
      {"core", json::parse(R"({"default": ["core:a:default", "core:b:default"]})")},
      {"core:a", json::parse(R"({"commands": ["one", "two_words"],
                                 "default": ["allow-two-words", "allow-one"]})")},
      {"core:b", json::parse(R"({"commands": ["three"],
                                 "permissions": [{"identifier": "scoped-three", "allow": ["three"],
                                                  "scope": {"allow": [{"url": "own"}],
                                                            "deny": [{"url": "own-deny"}]}}],
                                 "sets": [{"identifier": "both", "members": ["allow-three", "scoped-three"]},
                                          {"identifier": "nested", "members": ["both", "core:a:allow-one"]}],
                                 "default": ["allow-three"]})")},
      {"files", json::parse(R"({"commands": ["read"],
                                "permissions": [{"identifier": "scope-home",
                                                 "scope": {"allow": [{"path": "$HOME"}]}}],
                                "default": []})")},
  });
}

Capability capability(std::string identifier, json permissions, bool local = true,
                      std::vector<std::string> remote = {"https://*:*"}) {
  // Every capability built here applies to the window "main", and `local` and `remote` set the
  // contexts its grants reach. On a parse failure the test is marked failed and a default
  // Capability is returned, so the caller can go on.
  auto parsed = parse_capability(json{{"identifier", identifier},
                                      {"windows", {"main"}},
                                      {"local", local},
                                      {"remote", {{"urls", remote}}},
                                      {"permissions", permissions}});
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : Capability{};
}

TEST(Manifest, ExpandsCommandAndFolderWordLists) {
  const auto manifests = manifests_from(
      {{"fs", json::parse(R"({
          "commands_file": "commands.txt",
          "folders_file": "folders.txt",
          "folder_variables": {"app": ["$APPCONFIG", "$APPDATA"]},
          "per_folder": {
            "permissions": [{"identifier": "scope-{word}",
                             "scope": {"allow": [{"path": "{var}"}, {"path": "{var}/*"}]}}],
            "sets": [{"identifier": "allow-{word}-read", "members": ["read-all", "scope-{word}"]}]
          },
          "permissions": [{"identifier": "allow-write-file", "allow": ["write_file", "open"]},
                          {"identifier": "read-all", "allow": ["read_file"]}],
          "default": ["read-all"]})")}},
      {{"commands.txt", {"read_file", "write_file", "open"}}, {"folders.txt", {"app", "desktop"}}});
  const PermissionManifest& fs = manifests.at("fs");
  std::vector<std::string> ids;
  // Permissions are collected in the container's iteration order, and the expected list below is
  // sorted.
  for (const auto& [id, permission] : fs.permissions) ids.push_back(id);
  // Each of the three listed commands yields an allow- and a deny- permission, with underscores
  // turned into hyphens: read_file becomes allow-read-file. Adding read-all and one scope
  // permission per word of folders.txt gives 3 × 2 + 1 + 2 = 9. The declared allow-write-file
  // appears only once, and the next check shows it is the declared one, with both of its commands.
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-open", "allow-read-file", "allow-write-file",
                                           "deny-open", "deny-read-file", "deny-write-file",
                                           "read-all", "scope-app", "scope-desktop"}));
  EXPECT_EQ(fs.permissions.at("allow-write-file").allow_commands,
            (std::vector<std::string>{"write_file", "open"}));
  // A generated deny permission names only its own command.
  EXPECT_EQ(fs.permissions.at("deny-write-file").deny_commands,
            (std::vector<std::string>{"write_file"}));
  EXPECT_EQ(json(*fs.permissions.at("scope-app").scope_allow),
            json::parse(R"([{"path": "$APPCONFIG"}, {"path": "$APPCONFIG/*"},
                            {"path": "$APPDATA"}, {"path": "$APPDATA/*"}])"));
  // A word with no folder_variables entry becomes one variable of its own upper-cased name, so
  // "desktop" gives $DESKTOP.
  EXPECT_EQ(json(*fs.permissions.at("scope-desktop").scope_allow),
            json::parse(R"([{"path": "$DESKTOP"}, {"path": "$DESKTOP/*"}])"));
  // The template gives no deny list, so scope_deny is left unset.
  EXPECT_FALSE(fs.permissions.at("scope-app").scope_deny);
  // Set templates also expand per word, with {word} replaced in both the identifier and the
  // members.
  EXPECT_EQ(fs.permission_sets.at("allow-desktop-read").members,
            (std::vector<std::string>{"read-all", "scope-desktop"}));
  // The default list becomes a set whose identifier is "default".
  ASSERT_TRUE(fs.default_set);
  EXPECT_EQ(fs.default_set->identifier, "default");
}

TEST(Manifest, RefusesWhatItCannotMeanOnce) {
  // The reader serves an empty list for any file, so every refusal below comes from the manifest
  // text itself.
  const auto reader = [](std::string_view) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{};
  };
  // In order: a permission identifier used twice; a set sharing an identifier with a permission; a
  // set taking the name of a permission generated for command a; the misspelled key "comands"; the
  // misspelled key "alow"; commands given both inline and by file; and commands given as a string
  // instead of a list.
  const char* bad[] = {
      R"({"commands": ["a"], "permissions": [{"identifier": "x"}, {"identifier": "x"}]})",
      R"({"permissions": [{"identifier": "x"}], "sets": [{"identifier": "x", "members": []}]})",
      R"({"commands": ["a"], "sets": [{"identifier": "allow-a", "members": []}]})",
      R"({"comands": ["a"]})",
      R"({"permissions": [{"identifier": "x", "alow": ["a"]}]})",
      R"({"commands": ["a"], "commands_file": "a.txt"})",
      R"({"commands": "a"})",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_manifest(json::parse(text), reader)) << text;

  // A member naming nothing in the manifest passes parsing. check_set_members catches it, and its
  // error quotes the missing name.
  auto manifests = manifests_from({{"x", json::parse(R"({"sets": [{"identifier": "s",
                                                        "members": ["missing"]}]})")}});
  auto checked = check_set_members(manifests);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("\"missing\""), std::string::npos) << checked.error();
  // A default member may name another manifest's set, but with no manifest keyed "y" the check
  // fails.
  manifests = manifests_from({{"x", json::parse(R"({"default": ["y:default"]})")}});
  EXPECT_FALSE(check_set_members(manifests));
}

TEST(Resolver, FollowsTheResolutionRules) {
  const auto manifests = small_manifests();
  std::vector<Capability> capabilities;
  // core:default reaches allow-two-words and allow-one through core:a's default set, and
  // allow-three through core:b's. The list then grants allow-one directly, grants "nested" with an
  // extra scope value, grants files:scope-home twice (once with an extra allow value), and denies
  // three.
  capabilities.push_back(capability("first", json::parse(R"([
      "core:default",
      "core:a:allow-one",
      {"identifier": "core:b:nested", "allow": [{"url": "grant"}]},
      "files:scope-home",
      {"identifier": "files:scope-home", "allow": [{"path": "**"}]},
      "core:b:deny-three"])")));
  // The second capability grants allow-one again, with local set to false.
  capabilities.push_back(capability("second", json::parse(R"(["core:a:allow-one"])"), false));
  auto table = resolve_capabilities(manifests, std::move(capabilities));
  ASSERT_TRUE(table) << table.error();

  // Each reach adds a group, in resolution order: core:default reaches allow-one through the
  // default set of core:a, then the grant itself, then the set "nested" with the grant's scope
  // value, then the second capability.
  auto groups = [&](const ResolvedCommands& commands, const char* key) {
    // Each group is reduced to the index of its capability in the vector given to
    // resolve_capabilities, plus its command scope id, which is empty when no scope applies.
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> out;
    for (const ResolvedGroup& group : commands.at(key))
      out.emplace_back(group.capability, group.scope_id);
    return out;
  };
  using Groups = std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>>;
  // For these manifests a command key is "plugin:", then the manifest key without its "core:"
  // prefix, then "|" and the command. So command one of core:a is "plugin:a|one".
  EXPECT_EQ(groups(table->allowed_commands, "plugin:a|one"),
            (Groups{{0, {}}, {0, {}}, {0, 3}, {1, {}}}));
  EXPECT_EQ(groups(table->allowed_commands, "plugin:a|two_words"), (Groups{{0, {}}}));
  // The first group comes from core:default through core:b's default set and is unscoped. The next
  // two come through "nested" and "both": allow-three gets scope 1, holding the grant's value
  // alone, and scoped-three gets scope 2, combining the grant's value with its own. Ids follow the
  // order in which scoped permissions are reached, which is why allow-one inside "nested" gets 3.
  EXPECT_EQ(groups(table->allowed_commands, "plugin:b|three"), (Groups{{0, {}}, {0, 1}, {0, 2}}));
  // The denial goes into its own table and does not remove the allowed groups.
  EXPECT_EQ(groups(table->denied_commands, "plugin:b|three"), (Groups{{0, {}}}));
  // files:read gets no entry, because scope-home has no commands and the files default set is
  // empty.
  EXPECT_EQ(table->allowed_commands.size(), 3u);

  // The grant's scope values come first, then the permission's own; each scoped permission with
  // commands gets the next id.
  ASSERT_EQ(table->command_scopes.size(), 3u);
  EXPECT_EQ(json(table->command_scopes.at(1).allow), json::parse(R"([{"url": "grant"}])"));
  EXPECT_EQ(json(table->command_scopes.at(2).allow),
            json::parse(R"([{"url": "grant"}, {"url": "own"}])"));
  EXPECT_EQ(json(table->command_scopes.at(2).deny), json::parse(R"([{"url": "own-deny"}])"));
  EXPECT_EQ(json(table->command_scopes.at(3).allow), json::parse(R"([{"url": "grant"}])"));
  // Permissions without commands add to their plug-in's global scope, repeats kept.
  ASSERT_EQ(table->global_scopes.size(), 1u);
  // The plain grant adds $HOME. The object grant then puts its own value "**" before the
  // permission's $HOME, so $HOME appears twice.
  EXPECT_EQ(json(table->global_scopes.at("files").allow),
            json::parse(R"([{"path": "$HOME"}, {"path": "**"}, {"path": "$HOME"}])"));
  EXPECT_FALSE(table->app_command_check);

  // The serialized form keeps only each group's scope id, or null, per command. Scope ids become
  // string object keys as JSON requires, and a scope without denials gets an empty deny list.
  EXPECT_EQ(permission_table_json(*table).dump(),
            R"({"allowed":{"plugin:a|one":[null,null,3,null],"plugin:a|two_words":[null],)"
            R"("plugin:b|three":[null,1,2]},"denied":{"plugin:b|three":[null]},)"
            R"("command_scopes":{"1":{"allow":[{"url":"grant"}],"deny":[]},)"
            R"("2":{"allow":[{"url":"grant"},{"url":"own"}],"deny":[{"url":"own-deny"}]},)"
            R"("3":{"allow":[{"url":"grant"}],"deny":[]}},)"
            R"("global_scopes":{"files":{"allow":[{"path":"$HOME"},{"path":"**"},)"
            R"({"path":"$HOME"}],"deny":[]}}})");
}

TEST(Resolver, RefusesUnknownIdentifiersByName) {
  const auto manifests = small_manifests();
  struct Case {
    json grant;
    const char* named;
  };
  // In order: an unknown manifest; an unknown permission of a known manifest; an object grant
  // naming a permission that no command generates; and two identifiers whose manifest part does
  // not exist. The text before the last colon is taken as the manifest key, so
  // "files:default:extra" is reported as "files:default", and an identifier with no colon is
  // reported whole.
  const Case cases[] = {
      {"bluetooth:default", "\"bluetooth\""},
      {"core:a:allow-teleport", "\"allow-teleport\""},
      {json::parse(R"({"identifier": "core:b:allow-four", "allow": [{"url": "x"}]})"),
       "\"core:b:allow-four\""},
      {"files:default:extra", "\"files:default\""},
      {"no-manifest-named", "\"no-manifest-named\""},
  };
  // Each error must quote both the offending name and the capability "bad".
  for (const Case& c : cases) {
    std::vector<Capability> capabilities{capability("bad", json::array({c.grant}))};
    auto table = resolve_capabilities(manifests, std::move(capabilities));
    ASSERT_FALSE(table) << c.grant.dump();
    EXPECT_NE(table.error().find(c.named), std::string::npos) << table.error();
    EXPECT_NE(table.error().find("\"bad\""), std::string::npos) << table.error();
  }

  // These two sets contain each other, so resolving a grant of either must fail with an error
  // saying a set is a member of itself.
  auto looping =
      manifests_from({{"x", json::parse(R"({"sets": [{"identifier": "a", "members": ["b"]},
                                     {"identifier": "b", "members": ["a"]}]})")}});
  std::vector<Capability> capabilities{capability("loop", json::parse(R"(["x:a"])"))};
  auto table = resolve_capabilities(looping, std::move(capabilities));
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("member of itself"), std::string::npos) << table.error();

  // A capability without "permissions" is refused. So is one with an unrecognized key such as
  // "remotes", even when everything else is complete.
  EXPECT_FALSE(parse_capability(json::parse(R"({"identifier": "c", "windows": ["*"]})")));
  EXPECT_FALSE(parse_capability(
      json::parse(R"({"identifier": "c", "windows": ["*"], "permissions": [], "remotes": {}})")));
}

}  // namespace
