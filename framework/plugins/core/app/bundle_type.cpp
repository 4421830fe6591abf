/*
 * Decides how the program was installed from a BundleFacts record, trying an absolute APPIMAGE
 * path in the environment, then the Flatpak marker file, then dpkg's package lists for an
 * executable under /usr/ or /opt/; the first match wins. process_bundle_facts fills that record
 * from the running process.
 */
#include "bundle_type.hpp"

#include <fstream>
#include <string>

namespace framework::detail {
namespace {

namespace fs = std::filesystem;

// Packages install programs below these folders; anything elsewhere was not packaged.
bool in_package_folder(const fs::path& executable) {
  const std::string& path = executable.native();
  return path.starts_with("/usr/") || path.starts_with("/opt/");
}

bool listed_in_dpkg(const fs::path& file) {
  std::error_code error;
  // The error-taking iterator yields nothing when the folder cannot be read, so the answer is then
  // false.
  for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info", error)) {
    if (entry.path().extension() != ".list") continue;
    std::ifstream list(entry.path());
    for (std::string line; std::getline(list, line);)
      if (line == file.native()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> bundle_type(const BundleFacts& facts) {
  if (facts.environment) {
    const auto appimage = facts.environment("APPIMAGE");
    if (appimage && appimage->starts_with('/')) return "appimage";
  }
  if (facts.exists && facts.exists("/.flatpak-info")) return "flatpak";
  if (!facts.executable.empty() && in_package_folder(facts.executable) && facts.installed_by_dpkg &&
      facts.installed_by_dpkg(facts.executable))
    return "deb";
  return std::nullopt;
}

BundleFacts process_bundle_facts() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read the path is left empty, which makes bundle_type skip the
  // dpkg check.
  if (error) executable.clear();
  return BundleFacts{.environment = process_environment(),
                     .executable = std::move(executable),
                     .exists =
                         [](const fs::path& file) {
                           std::error_code ignored;
                           return fs::exists(file, ignored);
                         },
                     .installed_by_dpkg = listed_in_dpkg};
}

}  // namespace framework::detail
