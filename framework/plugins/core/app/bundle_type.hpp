#pragma once

// How the running program was installed, as far as the way it runs tells.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "framework/paths.hpp"

namespace framework::detail {

// Everything the decision reads, so that it is testable anywhere.
struct BundleFacts {
  EnvironmentLookup environment;
  std::filesystem::path executable;
  std::function<bool(const std::filesystem::path& file)> exists;
  // Whether an installed Debian package lists `file` among its files.
  std::function<bool(const std::filesystem::path& file)> installed_by_dpkg;
};

// "appimage" when the program runs from an AppImage, "flatpak" inside a Flatpak sandbox, "deb"
// when its executable belongs to a Debian package; nothing when it runs unpacked.
std::optional<std::string_view> bundle_type(const BundleFacts& facts);

// The facts of this process. Looking through the package lists reads many files, so the result
// belongs on a thread that may wait.
BundleFacts process_bundle_facts();

}  // namespace framework::detail
