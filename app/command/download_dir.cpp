/*
 * Finds the user's download folder by reading HOME and XDG_CONFIG_HOME, choosing the user-dirs
 * file, reading all of its content and asking framework::xdg_user_dir for the "DOWNLOAD" entry. A
 * result that is not UTF-8 is rejected. The two helpers take their inputs as arguments, so only
 * resolve_download_dir reads process state.
 */
#include "command/download_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/debug_text.hpp"
#include "framework/paths.hpp"
#include "framework/utf8.hpp"

namespace command::cmds {

namespace {

// Views getenv's text in place and returns nullopt only when the variable is unset, so a set but
// empty value stays distinguishable.
std::optional<std::string_view> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::string user_dirs_file(std::string_view home, std::optional<std::string_view> xdg_config_home) {
  // A relative value such as "cfg" is ignored: with HOME "/home/u" the path becomes
  // "/home/u/.config/user-dirs.dirs".
  if (xdg_config_home && xdg_config_home->starts_with('/')) {
    return std::string(*xdg_config_home) + "/user-dirs.dirs";
  }
  return std::string(home) + "/.config/user-dirs.dirs";
}

std::optional<std::string> xdg_download_dir(std::string_view home, std::string_view user_dirs) {
  return framework::xdg_user_dir(home, user_dirs, "DOWNLOAD");
}

framework::Result<std::string> resolve_download_dir() {
  const auto home = environment_value("HOME");
  if (!home || home->empty()) {
    return framework::fail("the download folder could not be determined: HOME is not set");
  }
  // A missing or unreadable file inserts nothing, so the lookup sees empty text and fails with the
  // no-XDG_DOWNLOAD_DIR message.
  std::ifstream file(user_dirs_file(*home, environment_value("XDG_CONFIG_HOME")));
  std::ostringstream content;
  content << file.rdbuf();
  auto folder = xdg_download_dir(*home, content.str());
  if (!folder) {
    return framework::fail(
        "the download folder could not be determined: no XDG_DOWNLOAD_DIR in user-dirs.dirs");
  }
  // Both HOME and the file's content may hold arbitrary bytes, so the check comes after the
  // lookup.
  if (!framework::is_valid_utf8(*folder)) {
    return framework::fail("the download folder's path is not valid UTF-8: " +
                           framework::debug_quoted(*folder));
  }
  return std::move(*folder);
}

}  // namespace command::cmds
