#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The per-user folders of an application, each joined with its identifier.
struct AppFolders {
  std::filesystem::path app_data;
  std::filesystem::path app_cache;
  std::filesystem::path app_config;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// A pure function of the platform, the home folder and the environment, so both platforms'
// rules are testable anywhere. Linux follows the XDG base directory rules: a variable that is
// unset, empty or not absolute is ignored.
Result<AppFolders> resolve_app_folders(Platform platform, const std::filesystem::path& home,
                                       const EnvironmentLookup& environment,
                                       std::string_view identifier);

// The process's own home folder and environment.
EnvironmentLookup process_environment();
Result<std::filesystem::path> home_folder();

}  // namespace framework
