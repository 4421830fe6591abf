#include "framework/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace framework {
namespace {

constexpr PlatformFacts linux_facts{"/usr/bin/xdg-open", "Control"};
constexpr PlatformFacts macos_facts{"/usr/bin/open", "Command"};

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::filesystem::path xdg_folder(const EnvironmentLookup& environment, std::string_view variable,
                                 const std::filesystem::path& fallback) {
  if (auto value = environment(variable); value && !value->empty() && value->front() == '/')
    return *value;
  return fallback;
}

}  // namespace

const PlatformFacts& platform_facts(Platform platform) {
  return platform == Platform::macos ? macos_facts : linux_facts;
}

Platform current_platform() {
#if defined(__APPLE__)
  return Platform::macos;
#else
  return Platform::linux_desktop;
#endif
}

Result<AppFolders> resolve_app_folders(Platform platform, const std::filesystem::path& home,
                                       const EnvironmentLookup& environment,
                                       std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..")
    return fail("the application identifier cannot name a folder");
  if (platform == Platform::macos) {
    if (home.empty()) return fail("the home folder is unknown");
    const auto support = home / "Library/Application Support" / identifier;
    return AppFolders{support, home / "Library/Caches" / identifier, support};
  }
  const bool has_home = !home.empty();
  auto folder = [&](std::string_view variable,
                    const char* under_home) -> Result<std::filesystem::path> {
    auto base =
        xdg_folder(environment, variable, has_home ? home / under_home : std::filesystem::path{});
    if (base.empty()) return fail("the home folder is unknown");
    return base / identifier;
  };
  auto data = folder("XDG_DATA_HOME", ".local/share");
  auto cache = folder("XDG_CACHE_HOME", ".cache");
  auto config = folder("XDG_CONFIG_HOME", ".config");
  if (!data) return fail(data.error());
  if (!cache) return fail(cache.error());
  if (!config) return fail(config.error());
  return AppFolders{*data, *cache, *config};
}

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

Result<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return std::filesystem::path(entry->pw_dir);
  return fail("the home folder is unknown");
}

}  // namespace framework
