// How the program was installed, decided from how it runs.
#include "app/bundle_type.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using framework::detail::BundleFacts;

// One table row: the facts handed to bundle_type and the answer it must give, where nullopt means
// no recognized bundle.
struct Case {
  const char* what;
  std::map<std::string, std::string> environment;
  std::string executable;
  bool flatpak_info;
  bool listed_by_dpkg;
  std::optional<std::string_view> expected;
};

TEST(BundleType, FollowsHowTheProgramRuns) {
  // The rows trace the rules: APPIMAGE counts only as a non-empty absolute path, the Flatpak
  // marker decides alone, and a dpkg listing counts only for an executable under /usr/ or /opt/,
  // so "/usr/local/bin/kelvadore" without a listing gives nullopt.
  const std::vector<Case> cases = {
      {"unpacked build", {}, "/home/u/build/kelvadore", false, false, std::nullopt},
      {"AppImage",
       {{"APPIMAGE", "/home/u/K.AppImage"}},
       "/tmp/.mount_K/usr/bin/kelvadore",
       false,
       false,
       "appimage"},
      {"relative APPIMAGE",
       {{"APPIMAGE", "K.AppImage"}},
       "/home/u/kelvadore",
       false,
       false,
       std::nullopt},
      {"empty APPIMAGE", {{"APPIMAGE", ""}}, "/home/u/kelvadore", false, false, std::nullopt},
      {"Flatpak", {}, "/app/bin/kelvadore", true, false, "flatpak"},
      {"Debian package", {}, "/usr/bin/kelvadore", false, true, "deb"},
      {"Debian package below /opt", {}, "/opt/kelvadore/kelvadore", false, true, "deb"},
      {"copied into /usr by hand", {}, "/usr/local/bin/kelvadore", false, false, std::nullopt},
      {"listed, but run from elsewhere", {}, "/home/u/kelvadore", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Set by the dpkg stub, so the check at the end of the loop can tell whether bundle_type
    // consulted the package lists at all.
    bool asked_dpkg = false;
    BundleFacts facts{
        .environment = [&](std::string_view name) -> std::optional<std::string> {
          auto it = c.environment.find(std::string(name));
          if (it == c.environment.end()) return std::nullopt;
          return it->second;
        },
        .executable = c.executable,
        .exists =
            [&](const std::filesystem::path& file) {
              // Only /.flatpak-info is reported present, and only in rows that set flatpak_info;
              // every other existence probe answers false.
              return c.flatpak_info && file == "/.flatpak-info";
            },
        .installed_by_dpkg =
            [&](const std::filesystem::path& file) {
              asked_dpkg = true;
              // True only for the exact executable path, so a listing of any other file never
              // makes a row count as a package.
              return c.listed_by_dpkg && file == c.executable;
            },
    };
    EXPECT_EQ(framework::detail::bundle_type(facts), c.expected) << c.what;
    // The package lists are read only for a program that lives where packages put programs.
    if (!c.executable.starts_with("/usr/") && !c.executable.starts_with("/opt/")) {
      EXPECT_FALSE(asked_dpkg) << c.what;
    }
  }
}

}  // namespace
