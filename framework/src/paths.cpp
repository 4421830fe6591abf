/*
 * Turns a Folder value, or the word a page uses for it, into a path, working only from a
 * FolderInputs: platform, home, an environment lookup, the application identifier, the executable
 * path and a file reader. resolve_folder checks the identifier for app folders and then dispatches
 * to one of two rule sets. The Linux rules use XDG variables with fallbacks under home, plus the
 * user-dirs file for the user's own folders; the macOS rules use fixed places under home. Every
 * lookup goes through the inputs rather than the process, so a caller can supply any values.
 * process_folder_inputs and process_environment fill the inputs from the running process.
 */
#include "framework/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/text.hpp"

namespace framework {
namespace {

namespace fs = std::filesystem;

constexpr PlatformFacts linux_facts{"/usr/bin/xdg-open", "Control"};
constexpr PlatformFacts macos_facts{"/usr/bin/open", "Command"};

struct FolderName {
  Folder folder;
  std::string_view word;
  std::string_view variable;
};

// Each Folder with the word pages use and its variable name; the three lookups below scan linearly
// and return the first match. "app" has no row; resolve_folder_word handles it separately.
constexpr std::array<FolderName, 24> folder_names{{
    {Folder::app_cache, "appcache", "APPCACHE"},
    {Folder::app_config, "appconfig", "APPCONFIG"},
    {Folder::app_data, "appdata", "APPDATA"},
    {Folder::app_local_data, "applocaldata", "APPLOCALDATA"},
    {Folder::app_log, "applog", "APPLOG"},
    {Folder::audio, "audio", "AUDIO"},
    {Folder::cache, "cache", "CACHE"},
    {Folder::config, "config", "CONFIG"},
    {Folder::data, "data", "DATA"},
    {Folder::desktop, "desktop", "DESKTOP"},
    {Folder::document, "document", "DOCUMENT"},
    {Folder::download, "download", "DOWNLOAD"},
    {Folder::executable, "exe", "EXE"},
    {Folder::font, "font", "FONT"},
    {Folder::home, "home", "HOME"},
    {Folder::local_data, "localdata", "LOCALDATA"},
    {Folder::log, "log", "LOG"},
    {Folder::picture, "picture", "PICTURE"},
    {Folder::public_share, "public", "PUBLIC"},
    {Folder::resource, "resource", "RESOURCE"},
    {Folder::runtime, "runtime", "RUNTIME"},
    {Folder::temp, "temp", "TEMP"},
    {Folder::templates, "template", "TEMPLATE"},
    {Folder::video, "video", "VIDEO"},
}};

// The XDG user-dirs names of the user's own folders.
std::optional<std::string_view> user_dir_name(Folder folder) {
  // Only the user's own folders have a name here, and resolve_linux tries this before anything
  // else. The name becomes the key XDG_<name>_DIR, so audio becomes XDG_MUSIC_DIR.
  switch (folder) {
    case Folder::audio:
      return "MUSIC";
    case Folder::desktop:
      return "DESKTOP";
    case Folder::document:
      return "DOCUMENTS";
    case Folder::download:
      return "DOWNLOAD";
    case Folder::picture:
      return "PICTURES";
    case Folder::public_share:
      return "PUBLICSHARE";
    case Folder::templates:
      return "TEMPLATES";
    case Folder::video:
      return "VIDEOS";
    default:
      return std::nullopt;
  }
}

// The folder under the user's home on macOS; empty where the system has none.
std::string_view macos_home_folder(Folder folder) {
  // resolve_macos consults this only after its own switch, so these rows serve the non-app
  // folders. Config, data and local_data all share one place.
  switch (folder) {
    case Folder::audio:
      return "Music";
    case Folder::desktop:
      return "Desktop";
    case Folder::document:
      return "Documents";
    case Folder::download:
      return "Downloads";
    case Folder::picture:
      return "Pictures";
    case Folder::public_share:
      return "Public";
    case Folder::video:
      return "Movies";
    case Folder::font:
      return "Library/Fonts";
    case Folder::cache:
      return "Library/Caches";
    case Folder::config:
    case Folder::data:
    case Folder::local_data:
      return "Library/Application Support";
    default:
      return {};
  }
}

// These folders' paths include the identifier on both platforms, which is why resolve_folder
// validates it for them; log counts even without the app_ prefix.
bool is_app_folder(Folder folder) {
  return folder == Folder::app_cache || folder == Folder::app_config ||
         folder == Folder::app_data || folder == Folder::app_local_data ||
         folder == Folder::app_log || folder == Folder::log;
}

// A missing lookup function makes every variable count as unset.
std::optional<std::string> variable(const FolderInputs& inputs, std::string_view name) {
  if (!inputs.environment) return std::nullopt;
  return inputs.environment(name);
}

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_variable(const FolderInputs& inputs, std::string_view name) {
  // Set-but-empty or relative values such as "cfg" are treated as unset, so the caller's fallback
  // applies.
  auto value = variable(inputs, name);
  if (value && !value->empty() && value->front() == '/') return fs::path(*value);
  return std::nullopt;
}

// Fails only on an empty home. An empty `relative` returns home itself rather than home with a
// trailing separator.
Result<fs::path> under_home(const FolderInputs& inputs, std::string_view relative) {
  if (inputs.home.empty()) return fail("the home folder is unknown");
  return relative.empty() ? inputs.home : inputs.home / relative;
}

// With XDG_CACHE_HOME unset and home /home/u, the cache base is /home/u/.cache. With it set to
// /var/c, home is not consulted at all, so an empty home does not fail.
Result<fs::path> xdg_base(const FolderInputs& inputs, std::string_view name,
                          std::string_view fallback) {
  if (auto value = absolute_variable(inputs, name)) return *value;
  return under_home(inputs, fallback);
}

// A bare name such as "app" has no parent path and fails; "/opt/x/app" gives "/opt/x".
Result<fs::path> executable_folder(const FolderInputs& inputs) {
  if (inputs.executable.empty() || !inputs.executable.has_parent_path())
    return fail("the executable's folder is unknown");
  return inputs.executable.parent_path();
}

// Never fails: falls back to /tmp when TMPDIR is unset or not absolute.
Result<fs::path> temp_folder(const FolderInputs& inputs) {
  if (auto value = absolute_variable(inputs, "TMPDIR")) return *value;
  return fs::path("/tmp");
}

// The user-dirs file lives in the config base, so with no usable XDG_CONFIG_HOME and an empty home
// this fails before any read. A missing reader, an unreadable file and an absent key all give the
// same error naming the file, with no fallback under home.
Result<fs::path> linux_user_dir(Folder folder, std::string_view name, const FolderInputs& inputs) {
  auto config = xdg_base(inputs, "XDG_CONFIG_HOME", ".config");
  if (!config) return fail(config.error());
  const fs::path file = *config / "user-dirs.dirs";
  std::optional<std::string> content;
  if (inputs.read_file) content = inputs.read_file(file);
  std::optional<std::string> found;
  if (content) found = xdg_user_dir(inputs.home.native(), *content, name);
  if (!found)
    return fail(framework::format("the {} folder is unknown: {} names no XDG_{}_DIR",
                                  folder_word(folder), file.native(), name));
  return fs::path(*found);
}

// Example with home /home/u, no XDG variables and identifier "my.app": app_data is
// /home/u/.local/share/my.app, app_log and log add /logs to that, app_cache is
// /home/u/.cache/my.app, and font is /home/u/.local/share/fonts.
Result<fs::path> resolve_linux(Folder folder, const FolderInputs& inputs) {
  if (auto name = user_dir_name(folder)) return linux_user_dir(folder, *name, inputs);
  switch (folder) {
    case Folder::home:
      return under_home(inputs, {});
    case Folder::config:
      return xdg_base(inputs, "XDG_CONFIG_HOME", ".config");
    case Folder::data:
    case Folder::local_data:
      return xdg_base(inputs, "XDG_DATA_HOME", ".local/share");
    case Folder::cache:
      return xdg_base(inputs, "XDG_CACHE_HOME", ".cache");
    case Folder::font: {
      auto data = xdg_base(inputs, "XDG_DATA_HOME", ".local/share");
      if (!data) return data;
      return *data / "fonts";
    }
    case Folder::app_config: {
      auto config = xdg_base(inputs, "XDG_CONFIG_HOME", ".config");
      if (!config) return config;
      return *config / inputs.identifier;
    }
    case Folder::app_data:
    case Folder::app_local_data:
    case Folder::app_log:
    case Folder::log: {
      auto data = xdg_base(inputs, "XDG_DATA_HOME", ".local/share");
      if (!data) return data;
      const bool logs = folder == Folder::app_log || folder == Folder::log;
      return logs ? *data / inputs.identifier / "logs" : *data / inputs.identifier;
    }
    case Folder::app_cache: {
      auto cache = xdg_base(inputs, "XDG_CACHE_HOME", ".cache");
      if (!cache) return cache;
      return *cache / inputs.identifier;
    }
    case Folder::runtime: {
      if (auto value = absolute_variable(inputs, "XDG_RUNTIME_DIR")) return *value;
      return fail("the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
    }
    case Folder::temp:
      return temp_folder(inputs);
    case Folder::executable:
    case Folder::resource:
      return executable_folder(inputs);
    // Folders with no Linux rule reach the error below.
    default:
      break;
  }
  return fail(
      framework::format("the {} folder does not exist on this system", folder_word(folder)));
}

// Only TMPDIR is read from the environment here. Folders outside this switch go through
// macos_home_folder, and templates and runtime, which have no entry there, fail.
Result<fs::path> resolve_macos(Folder folder, const FolderInputs& inputs) {
  switch (folder) {
    case Folder::home:
      return under_home(inputs, {});
    case Folder::app_config:
    case Folder::app_data:
    case Folder::app_local_data: {
      auto support = under_home(inputs, "Library/Application Support");
      if (!support) return support;
      return *support / inputs.identifier;
    }
    case Folder::app_cache: {
      auto caches = under_home(inputs, "Library/Caches");
      if (!caches) return caches;
      return *caches / inputs.identifier;
    }
    case Folder::app_log:
    case Folder::log: {
      auto logs = under_home(inputs, "Library/Logs");
      if (!logs) return logs;
      return *logs / inputs.identifier;
    }
    case Folder::temp:
      return temp_folder(inputs);
    case Folder::executable:
      return executable_folder(inputs);
    // For an executable at /A.app/Contents/MacOS/a, the executable folder is /A.app/Contents/MacOS
    // and this gives /A.app/Contents/Resources.
    case Folder::resource: {
      auto folder_of_exe = executable_folder(inputs);
      if (!folder_of_exe) return folder_of_exe;
      return folder_of_exe->parent_path() / "Resources";
    }
    default:
      break;
  }
  if (auto relative = macos_home_folder(folder); !relative.empty())
    return under_home(inputs, relative);
  return fail(
      framework::format("the {} folder does not exist on this system", folder_word(folder)));
}

// Only spaces and tabs count as blanks.
void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// The folder of one line of the user-dirs file, when it is a valid line for `key`.
std::optional<std::string> user_dir_of_line(std::string_view line, std::string_view key,
                                            std::string_view home) {
  // Accepts lines like XDG_DESKTOP_DIR="$HOME/Desktop", with optional blanks around the key and
  // '=', then a double-quoted value. A key followed by more letters fails the '=' check, and
  // comment lines fail the key check.
  skip_blanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  skip_blanks(line);
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks(line);
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  std::string value;
  bool closed = false;
  // A backslash makes the next character literal, so \" does not end the value; a backslash as the
  // last character is kept. Text after the closing quote is ignored.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (!closed) return std::nullopt;

  std::string path;
  // "$HOME" must be followed by nothing or '/', so "$HOMEX" is rejected, as is any $HOME value
  // when home is empty. With home /home/u, "$HOME/Desktop//" becomes "/home/u/Desktop" once
  // trailing slashes are trimmed, while "/" stays "/".
  if (value.starts_with("$HOME")) {
    const std::string_view rest = std::string_view(value).substr(5);
    if (home.empty() || (!rest.empty() && !rest.starts_with('/'))) return std::nullopt;
    path = std::string(home) + std::string(rest);
  } else if (value.starts_with('/')) {
    path = value;
  } else {
    return std::nullopt;
  }
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

// Every platform other than macos gets the Linux facts.
const PlatformFacts& platform_facts(Platform platform) {
  return platform == Platform::macos ? macos_facts : linux_facts;
}

// Decided at compile time from the target, not at run time.
Platform current_platform() {
#if defined(__APPLE__)
  return Platform::macos;
#else
  return Platform::linux_desktop;
#endif
}

// An empty view for a folder without a row.
std::string_view folder_word(Folder folder) {
  for (const FolderName& name : folder_names)
    if (name.folder == folder) return name.word;
  return {};
}

std::optional<Folder> folder_from_word(std::string_view word) {
  for (const FolderName& name : folder_names)
    if (name.word == word) return name.folder;
  return std::nullopt;
}

std::optional<Folder> folder_from_variable(std::string_view variable_name) {
  for (const FolderName& name : folder_names)
    if (name.variable == variable_name) return name.folder;
  return std::nullopt;
}

// For app folders the identifier must work as a single path component, so empty, "/"-containing,
// "." and ".." identifiers fail before any path is built. Other folders skip the check.
Result<fs::path> resolve_folder(Folder folder, const FolderInputs& inputs) {
  if (is_app_folder(folder)) {
    const std::string_view id = inputs.identifier;
    if (id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..")
      return fail("the application identifier cannot name a folder");
  }
  return inputs.platform == Platform::macos ? resolve_macos(folder, inputs)
                                            : resolve_linux(folder, inputs);
}

// "app" expands to five folders in the order config, data, local data, cache and log-of-app,
// leaving out Folder::log. The first failure aborts the call, so the result holds all paths or
// none.
Result<std::vector<fs::path>> resolve_folder_word(std::string_view word,
                                                  const FolderInputs& inputs) {
  std::vector<Folder> folders;
  if (word == "app") {
    folders = {Folder::app_config, Folder::app_data, Folder::app_local_data, Folder::app_cache,
               Folder::app_log};
  } else if (auto folder = folder_from_word(word)) {
    folders = {*folder};
  } else {
    return fail(framework::format("\"{}\" names no folder", word));
  }
  std::vector<fs::path> paths;
  paths.reserve(folders.size());
  for (Folder folder : folders) {
    auto path = resolve_folder(folder, inputs);
    if (!path) return fail(path.error());
    paths.push_back(std::move(*path));
  }
  return paths;
}

// Unlike resolve_folder_word, this accepts only the table's words, not "app", and yields one path.
Result<fs::path> resolve_base_directory(std::string_view word, const FolderInputs& inputs) {
  auto folder = folder_from_word(word);
  if (!folder) return fail(framework::format("unknown base directory \"{}\"", word));
  return resolve_folder(*folder, inputs);
}

// Scans every line and keeps the last valid one for the key, so a later line overrides an earlier
// one. With no valid line the result is nullopt; for example, name DESKTOP looks for
// XDG_DESKTOP_DIR.
std::optional<std::string> xdg_user_dir(std::string_view home, std::string_view user_dirs,
                                        std::string_view name) {
  const std::string key = framework::format("XDG_{}_DIR", name);
  std::optional<std::string> found;
  std::istringstream lines{std::string(user_dirs)};
  for (std::string line; std::getline(lines, line);) {
    if (auto folder = user_dir_of_line(line, key, home)) found = std::move(folder);
  }
  return found;
}

// Executable and read_file stay empty because none of the three app folders uses them. They
// resolve as data, cache, then config, and the first error is returned.
Result<AppFolders> resolve_app_folders(Platform platform, const fs::path& home,
                                       const EnvironmentLookup& environment,
                                       std::string_view identifier) {
  const FolderInputs inputs{.platform = platform,
                            .home = home,
                            .environment = environment,
                            .identifier = std::string(identifier),
                            .executable = {},
                            .read_file = {}};
  auto data = resolve_folder(Folder::app_data, inputs);
  if (!data) return fail(data.error());
  auto cache = resolve_folder(Folder::app_cache, inputs);
  if (!cache) return fail(cache.error());
  auto config = resolve_folder(Folder::app_config, inputs);
  if (!config) return fail(config.error());
  return AppFolders{std::move(*data), std::move(*cache), std::move(*config)};
}

// The returned function reads the variable on every call, so it sees later changes. A variable set
// to an empty string comes back as an empty string, not nullopt.
EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// HOME wins when set and non-empty; otherwise the password database entry for the real user id is
// used. If both are missing or empty, the call fails.
Result<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return fail("the home folder is unknown");
}

// Fails only when home is unknown. If /proc/self/exe cannot be read, the executable stays empty
// and executable_folder reports it unknown later.
Result<FolderInputs> process_folder_inputs(std::string identifier) {
  auto home = home_folder();
  if (!home) return fail(home.error());
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) executable.clear();
  return FolderInputs{.platform = current_platform(),
                      .home = std::move(*home),
                      .environment = process_environment(),
                      .identifier = std::move(identifier),
                      .executable = std::move(executable),
                      .read_file = [](const fs::path& file) -> std::optional<std::string> {
                        // Reads the whole file in binary mode; a file that cannot be opened gives
                        // nullopt, which linux_user_dir turns into its error.
                        std::ifstream in(file, std::ios::binary);
                        if (!in) return std::nullopt;
                        std::ostringstream content;
                        content << in.rdbuf();
                        return std::move(content).str();
                      }};
}

}  // namespace framework
