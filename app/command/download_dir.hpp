#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace command::cmds {

// The path of the XDG user-dirs file: $XDG_CONFIG_HOME/user-dirs.dirs when that variable holds
// an absolute path, else ~/.config/user-dirs.dirs.
std::string user_dirs_file(std::string_view home, std::optional<std::string_view> xdg_config_home);

// The XDG user download folder named by the content of the user-dirs file: the last valid
// XDG_DOWNLOAD_DIR line, whose quoted value is "$HOME", "$HOME/…" or an absolute path. None
// when no such line exists or a "$HOME" value meets an empty `home`.
std::optional<std::string> xdg_download_dir(std::string_view home, std::string_view user_dirs);

// The user's download folder from the process environment and the user-dirs file, or the text
// that a download into it is rejected with.
framework::Result<std::string> resolve_download_dir();

}  // namespace command::cmds
