// The permission system's pure pieces: address and path patterns, the caller's origin, the check
// and its application to a call, scopes and their two decisions, and folders.
#include "framework/permissions.hpp"

#include <gtest/gtest.h>

#include <map>

#include "framework/caller_origin.hpp"
#include "framework/path_glob.hpp"
#include "framework/paths.hpp"
#include "framework/scopes.hpp"

namespace {

using namespace framework;
using nlohmann::json;

// Builds one grant entry. A null remote leaves the entry without a remote pattern, and the checks
// below treat such an entry as local-only; a pattern makes it apply to the remote pages it
// matches. Window and web-view labels are compiled as globs and dereferenced directly, so every
// label pattern passed here must compile.
AccessEntry entry(const char* remote, std::vector<std::string> windows,
                  std::vector<std::string> webviews = {},
                  std::optional<std::uint64_t> scope_id = std::nullopt) {
  AccessEntry made;
  if (remote) {
    auto pattern = RemotePattern::compile(remote);
    EXPECT_TRUE(pattern) << remote;
    made.remote = *pattern;
  }
  for (const auto& window : windows) made.windows.push_back(*Glob::compile(window));
  for (const auto& webview : webviews) made.webviews.push_back(*Glob::compile(webview));
  made.scope_id = scope_id;
  return made;
}

// Wraps JSON items as scope values; the tests use both objects such as {"path": ...} and bare
// strings.
std::vector<ScopeValue> values(std::initializer_list<json> items) {
  return std::vector<ScopeValue>(items.begin(), items.end());
}

TEST(RemotePattern, MatchesWholeAddressesOfItsSchemeAndHost) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // Scheme and host compare without regard to case. "*:*" stands for any host with any port or
  // none, and any path, query or fragment is accepted when the pattern gives no path. A path
  // pattern after a fixed host keeps the host exact, so app.example.evil does not match
  // app.example. Text that is not an address, and the empty string, never match.
  const Case cases[] = {
      {"https://*:*", "https://app.marrowfen.com/app", true},
      {"https://*:*", "https://example.org:8443/a/b?c=d#e", true},
      {"https://*:*", "HTTPS://Example.ORG/", true},
      {"https://*:*", "http://app.marrowfen.com/app", false},
      {"https://*:*", "tindra://localhost/index.html", false},
      {"http://*:*", "http://127.0.0.1:47811/app", true},
      {"file://*", "file:///tmp/page.html", true},
      {"file://*", "https://example.org/", false},
      {"asset://localhost/*", "asset://localhost/some/file.png", true},
      {"asset://localhost/*", "asset://elsewhere/file.png", false},
      {"https://app.example/*", "https://app.example/", true},
      {"https://app.example/*", "https://app.example.evil/", false},
      {"https://*:*", "not an address", false},
      {"https://*:*", "", false},
  };
  for (const Case& c : cases) {
    auto pattern = RemotePattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    // text() gives back the pattern exactly as written.
    EXPECT_EQ(pattern->text(), c.pattern);
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " ~ " << c.url;
  }
  // A pattern that cannot compile yields an error rather than a pattern.
  EXPECT_FALSE(RemotePattern::compile("https://(:*"));
}

TEST(CallerOrigin, OnlyTheApplicationProtocolAndRegisteredSchemesAreLocal) {
  const std::vector<std::string> registered = {"asset"};
  struct Case {
    const char* address;
    bool with_registered;
    bool local;
  };
  // Only the application's scheme with the host exactly localhost is local, whatever the case,
  // port, path, query or fragment. Lookalike hosts, other hosts, a missing "//" and https to
  // localhost are all remote. A scheme from the registered list counts as local with any host, but
  // only when the list is passed. "null", about:blank and the empty string are remote.
  const Case cases[] = {
      {"tindra://localhost", false, true},
      {"tindra://localhost/", false, true},
      {"tindra://localhost/index.html?report=1#top", false, true},
      {"TINDRA://LocalHost/index.html", false, true},
      {"tindra://localhost:8080/", false, true},
      {"tindra://localhost.evil.com/", false, false},
      {"tindra://elsewhere/index.html", false, false},
      {"tindra:localhost", false, false},
      {"https://localhost/", false, false},
      {"https://example.com", false, false},
      {"http://127.0.0.1:47821/app", false, false},
      {"asset://localhost/file.png", false, false},
      {"asset://localhost/file.png", true, true},
      {"ASSET://anywhere/", true, true},
      {"null", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const auto origin =
        c.with_registered ? classify_caller(c.address, registered) : classify_caller(c.address);
    EXPECT_EQ(origin.local, c.local) << c.address;
    // The address is kept exactly as given.
    EXPECT_EQ(origin.url, c.address);
  }
}

// A table with one grant of each kind the check tells apart.
PermissionAuthority small_authority(bool app_command_check = false) {
  // The grants in this table are: listen for local pages in window main; version for remote pages
  // of app.example, with a denial under /private; print in main or in web-views labelled panel-*
  // or side?; fetch for every context; and the application command get_env_var.
  PermissionTable table;
  table.allowed_commands["plugin:event|listen"].push_back(entry(nullptr, {"main"}));
  table.allowed_commands["plugin:app|version"].push_back(entry("https://app.example/*", {"main"}));
  // This denial shares window and context with the allowed entry, so only the address decides
  // between them.
  table.denied_commands["plugin:app|version"].push_back(
      entry("https://app.example/private*", {"main"}));
  table.allowed_commands["plugin:webview|print"].push_back(
      entry(nullptr, {"main"}, {"panel-*", "side?"}));
  // fetch has one group per context (local, https, http), and each appears twice, first unscoped
  // and then carrying scope id 7. So any one caller matches two of the six entries.
  auto& fetch = table.allowed_commands["plugin:http|fetch"];
  fetch.push_back(entry(nullptr, {"*"}));
  fetch.push_back(entry("https://*:*", {"*"}));
  fetch.push_back(entry("http://*:*", {"*"}));
  fetch.push_back(entry(nullptr, {"*"}, {}, 7));
  fetch.push_back(entry("https://*:*", {"*"}, {}, 7));
  fetch.push_back(entry("http://*:*", {"*"}, {}, 7));
  // This grant on an application command is exercised only by the test that turns
  // app_command_check on.
  table.allowed_commands["get_env_var"].push_back(entry(nullptr, {"main"}));
  table.app_command_check = app_command_check;
  return PermissionAuthority({}, std::move(table));
}

TEST(PermissionAuthority, AppliesTheCheckToEachCall) {
  const auto authority = small_authority();
  const CallerOrigin local{true, "tindra://localhost/index.html"};
  const CallerOrigin remote{false, "https://app.example/app"};
  const CallerOrigin private_page{false, "https://app.example/private/x"};
  const CallerOrigin plain_http{false, "http://127.0.0.1:47821/app"};
  const CallerOrigin other_scheme{false, "ftp://app.example/app"};
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    const CallerOrigin* origin;
    int entries;  // -1: refused
  };
  const Case cases[] = {
      // The application's own commands: local pages without a grant, remote ones never.
      {"find_port", "main", "main", &local, 0},
      {"anything_at_all", "other", "other", &local, 0},
      {"find_port", "main", "main", &remote, -1},
      // Plug-in commands: context and labels.
      {"plugin:event|listen", "main", "main", &local, 1},
      {"plugin:event|listen", "other", "other", &local, -1},
      {"plugin:event|listen", "main", "main", &remote, -1},
      {"plugin:app|version", "main", "main", &remote, 1},
      {"plugin:app|version", "main", "main", &local, -1},
      {"plugin:app|version", "main", "main", &other_scheme, -1},
      // A denied entry wins over an allowed one that also matches.
      {"plugin:app|version", "main", "main", &private_page, -1},
      // The web-view label admits the call when the window label does not.
      {"plugin:webview|print", "other", "panel-2", &local, 1},
      {"plugin:webview|print", "other", "sideA", &local, 1},
      {"plugin:webview|print", "other", "side", &local, -1},
      {"plugin:webview|print", "main", "nothing", &local, 1},
      // One entry per grant group: the caller's context picks it.
      {"plugin:http|fetch", "any", "any", &local, 2},
      {"plugin:http|fetch", "any", "any", &remote, 2},
      {"plugin:http|fetch", "any", "any", &plain_http, 2},
      {"plugin:http|fetch", "any", "any", &other_scheme, -1},
      // Names match exactly.
      {"plugin:Event|listen", "main", "main", &local, -1},
      {"plugin:event|liste", "main", "main", &local, -1},
      {"plugin:event|listen ", "main", "main", &local, -1},
      {"plugin:nothing|here", "main", "main", &local, -1},
      // The channel transport's fetch command is never refused.
      {"plugin:__TINDRA_CHANNEL__|fetch", "any", "any", &local, 0},
      {"plugin:__TINDRA_CHANNEL__|fetch", "any", "any", &other_scheme, 0},
      {"plugin:__TINDRA_CHANNEL__|fetchx", "any", "any", &local, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.origin->url + " in " + c.window + "/" +
                 c.webview);
    // authorize yields the matched entries or the refusal message. With the flag off, the
    // application's own commands called from local pages yield an empty list.
    auto result = authority.authorize(c.command, c.window, c.webview, *c.origin);
    if (c.entries < 0) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
      // Except for commands under the channel prefix, each refusal must also make check fail.
      if (!std::string_view(c.command).starts_with("plugin:__TINDRA_CHANNEL__")) {
        EXPECT_FALSE(authority.check(c.command, c.window, c.webview, *c.origin));
      }
    } else {
      ASSERT_TRUE(result) << result.error();
      // The counts trace the fetch groups: a local caller matches entries 0 and 3 (no remote), an
      // https caller matches 1 and 4, and a plain-http caller matches 2 and 5. An ftp caller
      // matches none and is refused.
      EXPECT_EQ(result->size(), static_cast<std::size_t>(c.entries));
    }
  }
}

TEST(PermissionAuthority, GivesTheMatchedEntriesInTableOrder) {
  const auto authority = small_authority();
  // An https caller gets the unscoped https entry first and the scope-7 one second, in table
  // order.
  auto matched =
      authority.check("plugin:http|fetch", "w", "w", CallerOrigin{false, "https://x.example/"});
  ASSERT_TRUE(matched);
  ASSERT_EQ(matched->size(), 2u);
  EXPECT_EQ((*matched)[0].remote->text(), "https://*:*");
  EXPECT_FALSE((*matched)[0].scope_id);
  EXPECT_EQ((*matched)[1].scope_id, 7u);
  // A local caller gets the two entries without a remote pattern, again unscoped before scope 7.
  auto local =
      authority.check("plugin:http|fetch", "w", "w", CallerOrigin{true, "tindra://localhost"});
  ASSERT_TRUE(local);
  ASSERT_EQ(local->size(), 2u);
  EXPECT_TRUE((*local)[0].is_local() && (*local)[1].is_local());
  EXPECT_EQ((*local)[1].scope_id, 7u);
}

TEST(PermissionAuthority, ChecksTheApplicationsCommandsWhenItDeclaresPermissions) {
  const auto authority = small_authority(/*app_command_check=*/true);
  const CallerOrigin local{true, "tindra://localhost/"};
  // With the flag on, application commands need a grant just as plug-in commands do. get_env_var
  // passes only in window main, and find_port, which has no grant, is refused with the same
  // message format.
  EXPECT_TRUE(authority.authorize("get_env_var", "main", "main", local));
  EXPECT_FALSE(authority.authorize("get_env_var", "other", "other", local));
  auto refused = authority.authorize("find_port", "main", "main", local);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command find_port not allowed by ACL");
}

TEST(PathGlob, MatchesComponentsAndFolderRuns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"**/*", "/home/u/file", true},
      {"**/*", "/", true},
      {"**/*", "/.hidden/.file", true},
      {"**", "/anything/at/all", true},
      {"/data/*", "/data/a", true},
      {"/data/*", "/data/.a", true},
      {"/data/*", "/data/a/b", false},
      {"/data/*", "/data", false},
      {"/data/**", "/data", true},
      {"/data/**", "/data/a/b/c", true},
      {"/data/**", "/database", false},
      {"/data/**/x.txt", "/data/x.txt", true},
      {"/data/**/x.txt", "/data/a/b/x.txt", true},
      {"/data/**/x.txt", "/data/a/bx.txt", false},
      {"/data/a**b", "/data/a/b", false},
      {"/data/a**b", "/data/axxb", true},
      {"/data/?.txt", "/data/a.txt", true},
      {"/data/?.txt", "/data/ab.txt", false},
      {"/data/[ab].txt", "/data/b.txt", true},
      {"/data/[!ab].txt", "/data/b.txt", false},
      {"/data/[a-c]*", "/data/cat", true},
      {"/Data/*", "/data/a", false},
      {"/a\\*b", "/a*b", true},
      {"/a\\*b", "/axb", false},
      {"asset://localhost/**", "/asset:/localhost/x", false},
  };
  for (const Case& c : cases) {
    auto glob = PathGlob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.path), c.matches) << c.pattern << " ~ " << c.path;
  }
  // An unclosed bracket and a trailing backslash are compile errors.
  EXPECT_FALSE(PathGlob::compile("/a/[bc"));
  EXPECT_FALSE(PathGlob::compile("/a\\"));
  // escape makes each glob character literal, so the escaped pattern matches the original text but
  // not other names that the unescaped characters would match, such as /home/a1xy.
  auto escaped = PathGlob::compile(PathGlob::escape("/home/a[1]*?"));
  ASSERT_TRUE(escaped);
  EXPECT_TRUE(escaped->matches("/home/a[1]*?"));
  EXPECT_FALSE(escaped->matches("/home/a1xy"));
}

// Folders as a test home on Linux: the user-dirs file names some of the user's folders.
FolderInputs test_folders(std::map<std::string, std::string> environment,
                          std::string home = "/home/u") {
  // The environment is served only from the given map. read_file answers only for user-dirs.dirs
  // under `home` and reports every other file as absent.
  FolderInputs inputs;
  inputs.platform = Platform::linux_desktop;
  inputs.home = home;
  inputs.environment = [environment](std::string_view name) -> std::optional<std::string> {
    auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  inputs.identifier = "com.example.app";
  inputs.executable = "/opt/app/bin/kelvadore";
  inputs.read_file = [home](const std::filesystem::path& file) -> std::optional<std::string> {
    if (file != std::filesystem::path(home) / ".config/user-dirs.dirs") return std::nullopt;
    // The text gives XDG_DOWNLOAD_DIR twice, and the later line wins. XDG_PUBLICSHARE_DIR is
    // absolute with a trailing slash, which resolution drops. There is no XDG_VIDEOS_DIR, and the
    // video folder's error reports that.
    return "# written by xdg-user-dirs-update\n"
           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
           "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
           "XDG_PUBLICSHARE_DIR=\"/srv/public/\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
           "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
           "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/Later Downloads\"\n";
  };
  return inputs;
}

TEST(Folders, ResolveEveryWordOnLinux) {
  // XDG_DATA_HOME is used as given. The relative XDG_CACHE_HOME and the empty XDG_CONFIG_HOME are
  // ignored, so those folders fall back to ~/.cache and ~/.config. XDG_RUNTIME_DIR and TMPDIR give
  // runtime and temp.
  const auto inputs = test_folders({{"XDG_DATA_HOME", "/xdg/data"},
                                    {"XDG_CACHE_HOME", "relative/cache"},
                                    {"XDG_CONFIG_HOME", ""},
                                    {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                    {"TMPDIR", "/var/tmp"}});
  const std::string id = "com.example.app";
  // Application folders append the identifier to a base folder: appdata is /xdg/data plus
  // com.example.app, and applog adds /logs to that. font is the data folder plus /fonts, and exe
  // and resource are both the executable's folder, /opt/app/bin.
  const std::map<std::string, std::string> expected = {
      {"appcache", "/home/u/.cache/" + id},
      {"appconfig", "/home/u/.config/" + id},
      {"appdata", "/xdg/data/" + id},
      {"applocaldata", "/xdg/data/" + id},
      {"applog", "/xdg/data/" + id + "/logs"},
      {"audio", "/home/u/Music"},
      {"cache", "/home/u/.cache"},
      {"config", "/home/u/.config"},
      {"data", "/xdg/data"},
      {"desktop", "/home/u/Desktop"},
      {"document", "/home/u/Documents"},
      {"download", "/home/u/Later Downloads"},
      {"exe", "/opt/app/bin"},
      {"font", "/xdg/data/fonts"},
      {"home", "/home/u"},
      {"localdata", "/xdg/data"},
      {"log", "/xdg/data/" + id + "/logs"},
      {"picture", "/home/u/Pictures"},
      {"public", "/srv/public"},
      {"resource", "/opt/app/bin"},
      {"runtime", "/run/user/1000"},
      {"temp", "/var/tmp"},
      {"template", "/home/u/Templates"},
  };
  for (const auto& [word, path] : expected) {
    // Each word must map to a folder and back to the same word before its path is compared.
    auto folder = folder_from_word(word);
    ASSERT_TRUE(folder) << word;
    EXPECT_EQ(folder_word(*folder), word);
    auto resolved = resolve_folder(*folder, inputs);
    ASSERT_TRUE(resolved) << word << ": " << resolved.error();
    EXPECT_EQ(resolved->native(), path) << word;
  }
  // "app" expands to five folders, in this order: appconfig, appdata, applocaldata, appcache,
  // applog. Here appdata and applocaldata resolve to the same path.
  auto app = resolve_folder_word("app", inputs);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(*app, (std::vector<std::filesystem::path>{"/home/u/.config/" + id, "/xdg/data/" + id,
                                                      "/xdg/data/" + id, "/home/u/.cache/" + id,
                                                      "/xdg/data/" + id + "/logs"}));
  // Variables are matched in upper case only, and "APP" has no single folder.
  EXPECT_EQ(folder_from_variable("APPLOCALDATA"), Folder::app_local_data);
  EXPECT_EQ(folder_from_variable("appdata"), std::nullopt);
  EXPECT_EQ(folder_from_variable("APP"), std::nullopt);
}

TEST(Folders, NameWhatThisSystemLacks) {
  const auto bare = test_folders({});
  // With no environment, runtime has no fallback and its error names the variable. video's error
  // names the user-dirs file and the key it lacks.
  auto runtime = resolve_folder(Folder::runtime, bare);
  ASSERT_FALSE(runtime);
  EXPECT_EQ(runtime.error(), "the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
  auto video = resolve_folder(Folder::video, bare);
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error(),
            "the video folder is unknown: /home/u/.config/user-dirs.dirs names no XDG_VIDEOS_DIR");
  // temp falls back to /tmp when TMPDIR is unset.
  EXPECT_EQ(resolve_folder(Folder::temp, bare)->native(), "/tmp");
  EXPECT_FALSE(resolve_folder_word("nowhere", bare));

  // With an empty home, the home folder is unknown, and the download folder fails with exactly the
  // same message. If the error were longer, substr(0, 32) would be longer than the 26-character
  // expected text and could not equal it.
  auto no_home = test_folders({}, "");
  EXPECT_EQ(resolve_folder(Folder::home, no_home).error(), "the home folder is unknown");
  EXPECT_EQ(resolve_folder(Folder::download, no_home).error().substr(0, 32),
            "the home folder is unknown");

  // An identifier with a parent-folder component cannot form application folders, while folders
  // that do not use the identifier still resolve.
  auto escaping = bare;
  escaping.identifier = "../elsewhere";
  EXPECT_EQ(resolve_folder(Folder::app_data, escaping).error(),
            "the application identifier cannot name a folder");
  EXPECT_TRUE(resolve_folder(Folder::home, escaping));

  // Clearing the executable path leaves the exe folder unknown.
  auto no_executable = bare;
  no_executable.executable.clear();
  EXPECT_EQ(resolve_folder(Folder::executable, no_executable).error(),
            "the executable's folder is unknown");
}

TEST(Folders, BaseDirectoriesAreTheWordsOfSingleFolders) {
  const auto inputs = test_folders({{"XDG_DATA_HOME", "/xdg/data"}});
  // Base directories take the same words as single folders and resolve to the same paths.
  EXPECT_EQ(resolve_base_directory("appdata", inputs)->native(), "/xdg/data/com.example.app");
  EXPECT_EQ(resolve_base_directory("exe", inputs)->native(), "/opt/app/bin");
  EXPECT_EQ(resolve_base_directory("download", inputs)->native(), "/home/u/Later Downloads");
  EXPECT_EQ(resolve_base_directory("runtime", inputs).error(),
            "the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
  // "app" stands for several folders, and the words are matched exactly.
  for (const char* word : {"app", "AppData", "appData", "$APPDATA", ""})
    EXPECT_EQ(resolve_base_directory(word, inputs).error(),
              std::string("unknown base directory \"") + word + "\"")
        << word;
}

TEST(Folders, FollowMacosLayout) {
  auto inputs = test_folders({});
  inputs.platform = Platform::macos;
  inputs.home = "/Users/u";
  inputs.executable = "/Applications/K.app/Contents/MacOS/kelvadore";
  // On macOS, application folders sit under Library with the identifier appended, and videos map
  // to Movies. Resources sit in Contents/Resources beside the executable's MacOS folder, and there
  // is no runtime folder.
  const std::map<Folder, std::string> expected = {
      {Folder::app_data, "/Users/u/Library/Application Support/com.example.app"},
      {Folder::app_cache, "/Users/u/Library/Caches/com.example.app"},
      {Folder::app_log, "/Users/u/Library/Logs/com.example.app"},
      {Folder::download, "/Users/u/Downloads"},
      {Folder::video, "/Users/u/Movies"},
      {Folder::resource, "/Applications/K.app/Contents/Resources"},
  };
  for (const auto& [folder, path] : expected)
    EXPECT_EQ(resolve_folder(folder, inputs)->native(), path) << folder_word(folder);
  EXPECT_FALSE(resolve_folder(Folder::runtime, inputs));
}

// An authority whose only scopes are the ones given, command scope 1 and the global scope of
// `plugin`.
PermissionAuthority scoped_authority(std::string plugin, PermissionScope command_scope,
                                     PermissionScope global_scope) {
  // The command scope is stored under id 1, and an entry must name that id through scope_id to
  // bring it in.
  PermissionTable table;
  table.command_scopes.emplace(1, std::move(command_scope));
  table.global_scopes.emplace(std::move(plugin), std::move(global_scope));
  return PermissionAuthority({}, std::move(table));
}

TEST(PathScope, DecidesDenyFirstOverFoldersAndComponents) {
  // A home folder whose name holds glob characters: they must count as themselves.
  const auto folders = test_folders({}, "/home/a[1]");
  // With XDG_DATA_HOME unset, appdata is the home plus .local/share and the identifier, and the
  // home's [1] stays literal in it.
  const std::string data = "/home/a[1]/.local/share/com.example.app";
  const auto authority = scoped_authority(
      "fs", {values({{{"path", "/opt/x/*"}}}), {}},
      {values({{{"path", "$APPDATA/**"}}, "$HOME/docs/*.txt", {{"path", "/srv/**/report-?.csv"}}}),
       values({{{"path", "$APPDATA/secret/**"}}, {{"path", "$HOME/docs/.*"}}})});
  // One entry carrying scope id 1 adds the command scope; passing no entries leaves only the
  // global scope.
  const std::vector<AccessEntry> with_command_scope = {entry(nullptr, {"*"}, {}, 1)};
  auto scope = path_scope(authority, with_command_scope, "fs", folders);
  ASSERT_TRUE(scope) << scope.error();
  auto global_only = path_scope(authority, {}, "fs", folders);
  ASSERT_TRUE(global_only) << global_only.error();

  struct Case {
    std::string path;
    bool allowed;
    bool allowed_without_command_scope;
  };
  // A doubled separator and a trailing slash are accepted, but a . or .. component is refused even
  // when the path would stay inside an allowed folder. /home/a1 does not match the literal home,
  // the dot-file denial beats the *.txt allow, and report-10 fails because ? takes one character.
  // /opt/x/file depends on the command scope, and a relative path is refused.
  const Case cases[] = {
      {data, true, true},
      {data + "/store.json", true, true},
      {data + "/a/b/c.db", true, true},
      {data + "//a/b/", true, true},
      {data + "/secret", false, false},
      {data + "/secret/key", false, false},
      {data + "/../../../../../etc/passwd", false, false},
      {data + "/./store.json", false, false},
      {"/home/a1/.local/share/com.example.app/x", false, false},
      {"/home/a[1]/docs/notes.txt", true, true},
      {"/home/a[1]/docs/sub/notes.txt", false, false},
      {"/home/a[1]/docs/.notes.txt", false, false},
      {"/srv/report-1.csv", true, true},
      {"/srv/a/b/report-2.csv", true, true},
      {"/srv/a/report-10.csv", false, false},
      {"/opt/x/file", true, false},
      {"/opt/x/y/file", false, false},
      {"/etc/passwd", false, false},
      {"relative/store.json", false, false},
  };
  for (const Case& c : cases) {
    auto decided = decide_path(*scope, c.path);
    EXPECT_EQ(decided.has_value(), c.allowed) << c.path;
    if (!decided) {
      // A refusal carries the path exactly as given.
      EXPECT_EQ(decided.error(), "forbidden path: " + c.path);
    }
    EXPECT_EQ(decide_path(*global_only, c.path).has_value(), c.allowed_without_command_scope)
        << c.path;
  }
}

TEST(PathScope, FailsForValuesThatCannotBecomePaths) {
  const auto folders = test_folders({});
  // An unknown variable, a url-keyed object, a number, and a folder that cannot resolve here (no
  // XDG_RUNTIME_DIR is set) each make path_scope fail as a whole.
  for (const json& bad :
       {json{{"path", "$NOWHERE/x"}}, json{{"url", "/x"}}, json(5), json{{"path", "$RUNTIME/*"}}}) {
    const auto authority = scoped_authority("fs", {}, {values({bad}), {}});
    EXPECT_FALSE(path_scope(authority, {}, "fs", folders)) << bad.dump();
  }
}

TEST(UrlScope, DecidesFetchesBySchemeThenScope) {
  // Command scope 1 allows api.example.com with its /private part denied, plus any http address on
  // port 8080, given as a bare string. The global http scope allows global.example.com.
  const auto authority =
      scoped_authority("http",
                       {values({{{"url", "https://api.example.com/*"}}, "http://*:8080"}),
                        values({{{"url", "https://api.example.com/private/*"}}})},
                       {values({{{"url", "https://global.example.com/*"}}}), {}});
  // The first entry is unscoped, and the second brings in command scope 1.
  const std::vector<AccessEntry> access = {entry(nullptr, {"*"}), entry(nullptr, {"*"}, {}, 1)};
  auto scope = url_scope(authority, access, "http");
  ASSERT_TRUE(scope) << scope.error();

  struct Case {
    const char* url;
    const char* refusal;  // null: allowed
    FetchTarget target = FetchTarget::network;
  };
  // Scheme and host match without regard to case, while the port must match exactly, and the deny
  // list beats the allow list. Unsupported schemes get a message naming the scheme instead of the
  // scope message. A data: address passes as FetchTarget::data, and text that is not an address
  // gets the scope refusal.
  const Case cases[] = {
      {"https://api.example.com/v1/items?x=1#f", nullptr},
      {"HTTPS://API.EXAMPLE.COM/v1", nullptr},
      {"https://global.example.com/any", nullptr},
      {"http://localhost:8080/x", nullptr},
      {"http://localhost:8081/x",
       "url not allowed on the configured scope: http://localhost:8081/x"},
      {"https://api.example.com/private/key",
       "url not allowed on the configured scope: https://api.example.com/private/key"},
      {"https://other.example.com/",
       "url not allowed on the configured scope: https://other.example.com/"},
      {"ftp://api.example.com/file", "scheme ftp not supported"},
      {"file:///etc/passwd", "scheme file not supported"},
      {"asset://localhost/x", "scheme asset not supported"},
      {"data:text/plain,hello", nullptr, FetchTarget::data},
      {"not an address", "url not allowed on the configured scope: not an address"},
  };
  for (const Case& c : cases) {
    auto decided = decide_fetch(*scope, c.url);
    if (c.refusal) {
      ASSERT_FALSE(decided) << c.url;
      EXPECT_EQ(decided.error(), c.refusal);
    } else {
      ASSERT_TRUE(decided) << c.url << ": " << decided.error();
      EXPECT_EQ(*decided, c.target) << c.url;
    }
  }
  // Without the entry that carries the command scope only the global scope applies.
  auto global_only = url_scope(authority, std::vector<AccessEntry>{access[0]}, "http");
  ASSERT_TRUE(global_only);
  // api.example.com is allowed only by the command scope, and global.example.com by the global
  // one.
  EXPECT_FALSE(decide_fetch(*global_only, "https://api.example.com/v1"));
  EXPECT_TRUE(decide_fetch(*global_only, "https://global.example.com/v1"));
}

TEST(ScopeCache, ConvertsEachScopeOnceAndKeepsNoFailure) {
  // Command scope 1 holds "a" and "b"; the global fs scope holds "c".
  const auto authority = scoped_authority("fs", {values({"a", "b"}), {}}, {values({"c"}), {}});
  // Both entries name scope 1, so the call scope has three parts: one per entry plus the global
  // scope.
  const std::vector<AccessEntry> access = {entry(nullptr, {"*"}, {}, 1),
                                           entry(nullptr, {"*"}, {}, 1)};
  int conversions = 0;
  ScopeConverter<std::string> convert = [&](const ScopeValue& value) -> Result<std::string> {
    ++conversions;
    return value.get<std::string>();
  };
  for (int call = 0; call < 3; ++call) {
    auto scope = authority.call_scope(access, "fs", convert);
    ASSERT_TRUE(scope);
    ASSERT_EQ(scope->parts().size(), 3u);
    // The two entries naming scope 1 give equal parts.
    EXPECT_EQ(scope->parts()[0], scope->parts()[1]);
    EXPECT_EQ(scope->parts()[0]->allow, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(scope->parts()[2]->allow, (std::vector<std::string>{"c"}));
  }
  // Each of the three values is converted only once across three calls. Converting anew each time
  // would take 5 conversions per call, 15 in all.
  EXPECT_EQ(conversions, 3);

  // Another entry type gets its own conversion; a failed one is tried again next time.
  ScopeConverter<int> failing = [](const ScopeValue&) -> Result<int> { return fail("no"); };
  ScopeConverter<int> working = [](const ScopeValue& value) -> Result<int> {
    return static_cast<int>(value.get<std::string>().size());
  };
  EXPECT_FALSE(authority.call_scope(access, "fs", failing));
  auto sizes = authority.call_scope(access, "fs", working);
  ASSERT_TRUE(sizes) << sizes.error();
  EXPECT_EQ(sizes->parts()[0]->allow, (std::vector<int>{1, 1}));

  // An entry naming a scope id that is not in the table makes the call fail.
  const std::vector<AccessEntry> unknown_id = {entry(nullptr, {"*"}, {}, 9)};
  EXPECT_FALSE(authority.call_scope(unknown_id, "fs", convert));
  // A plug-in with no global scope and no entries gives an empty scope rather than an error.
  auto no_global = authority.call_scope(std::span<const AccessEntry>(), "os", convert);
  ASSERT_TRUE(no_global);
  EXPECT_TRUE(no_global->parts().empty());
}

}  // namespace
