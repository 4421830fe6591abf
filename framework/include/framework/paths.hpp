#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

enum class Platform { linux_desktop, macos };

// The facts that differ between platforms and are plain data.
struct PlatformFacts {
  std::string_view opener;             // the system tool that opens an address in the browser
  std::string_view shortcut_modifier;  // the primary modifier of menu shortcuts
};

const PlatformFacts& platform_facts(Platform platform);
Platform current_platform();

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The standard folders that scopes and the path plug-in name. The application folders are the
// system folders joined with the application's identifier.
enum class Folder {
  app_cache,
  app_config,
  app_data,
  app_local_data,
  app_log,
  audio,
  cache,
  config,
  data,
  desktop,
  document,
  download,
  executable,
  font,
  home,
  local_data,
  log,
  picture,
  public_share,
  resource,
  runtime,
  temp,
  templates,
  video,
};

// The folder's word as manifests write it ("appconfig", "exe", "public"); its path variable is
// "$" followed by the word in upper case ("$APPCONFIG").
std::string_view folder_word(Folder folder);
std::optional<Folder> folder_from_word(std::string_view word);
// The name of a path variable without its "$" ("APPCONFIG").
std::optional<Folder> folder_from_variable(std::string_view name);

// Everything a folder is resolved from, so that each platform's rules are testable anywhere.
struct FolderInputs {
  Platform platform = Platform::linux_desktop;
  std::filesystem::path home;
  EnvironmentLookup environment;
  std::string identifier;
  std::filesystem::path executable;
  // The content of a configuration file (the XDG user-dirs file); nothing when it cannot be read.
  std::function<std::optional<std::string>(const std::filesystem::path& file)> read_file;
};

// The one place where folders are resolved. On Linux the XDG base directory rules apply (a
// variable that is unset, empty or not absolute is ignored) and the XDG user-dirs file names the
// user's folders; a folder this system does not have is an error that names it.
Result<std::filesystem::path> resolve_folder(Folder folder, const FolderInputs& inputs);

// A folder word of the file-system manifest: "app" stands for the application's configuration,
// data, local data, cache and log folders, in that order; any other word for its one folder.
Result<std::vector<std::filesystem::path>> resolve_folder_word(std::string_view word,
                                                               const FolderInputs& inputs);

// The folder a page names by its word, as `path.BaseDirectory` sends it: the path plug-in's
// `resolve_directory` and the file-system plug-in's `baseDir` take the words of `folder_word`
// ("appdata", "download", "exe"). "app" names several folders and is no base directory.
Result<std::filesystem::path> resolve_base_directory(std::string_view word,
                                                     const FolderInputs& inputs);

// The folder that the XDG user-dirs file content names for XDG_<name>_DIR: the last valid line,
// whose quoted value is "$HOME", "$HOME/…" or an absolute path. None when there is no such line
// or a "$HOME" value meets an empty `home`.
std::optional<std::string> xdg_user_dir(std::string_view home, std::string_view user_dirs,
                                        std::string_view name);

// The per-user folders of an application, each joined with its identifier.
struct AppFolders {
  std::filesystem::path app_data;
  std::filesystem::path app_cache;
  std::filesystem::path app_config;
};

Result<AppFolders> resolve_app_folders(Platform platform, const std::filesystem::path& home,
                                       const EnvironmentLookup& environment,
                                       std::string_view identifier);

// The process's own home folder, environment and folder inputs.
EnvironmentLookup process_environment();
Result<std::filesystem::path> home_folder();
Result<FolderInputs> process_folder_inputs(std::string identifier);

}  // namespace framework
