#include "command/download_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/debug_text.hpp"
#include "framework/utf8.hpp"

namespace command::cmds {

namespace {

constexpr std::string_view key = "XDG_DOWNLOAD_DIR";

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// The folder of one line of the user-dirs file, when it is a valid XDG_DOWNLOAD_DIR line.
std::optional<std::string> download_dir_of_line(std::string_view line, std::string_view home) {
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

std::optional<std::string_view> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::string user_dirs_file(std::string_view home, std::optional<std::string_view> xdg_config_home) {
  if (xdg_config_home && xdg_config_home->starts_with('/')) {
    return std::string(*xdg_config_home) + "/user-dirs.dirs";
  }
  return std::string(home) + "/.config/user-dirs.dirs";
}

std::optional<std::string> xdg_download_dir(std::string_view home, std::string_view user_dirs) {
  std::optional<std::string> found;
  std::istringstream lines{std::string(user_dirs)};
  for (std::string line; std::getline(lines, line);) {
    if (auto folder = download_dir_of_line(line, home)) found = std::move(folder);
  }
  return found;
}

framework::Result<std::string> resolve_download_dir() {
  const auto home = environment_value("HOME");
  if (!home || home->empty()) {
    return framework::fail("the download folder could not be determined: HOME is not set");
  }
  std::ifstream file(user_dirs_file(*home, environment_value("XDG_CONFIG_HOME")));
  std::ostringstream content;
  content << file.rdbuf();
  auto folder = xdg_download_dir(*home, content.str());
  if (!folder) {
    return framework::fail(
        "the download folder could not be determined: no XDG_DOWNLOAD_DIR in user-dirs.dirs");
  }
  if (!framework::is_valid_utf8(*folder)) {
    return framework::fail("the download folder's path is not valid UTF-8: " +
                           framework::debug_quoted(*folder));
  }
  return std::move(*folder);
}

}  // namespace command::cmds
