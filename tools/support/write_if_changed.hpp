#pragma once

#include <filesystem>
#include <string_view>

namespace kelvadore::tools {

// Writes `text` to `path` unless the file already holds exactly that. Leaving an unchanged file
// untouched keeps its time stamp, so nothing that depends on it is rebuilt. False when the file
// cannot be written.
bool write_if_changed(const std::filesystem::path& path, std::string_view text);

}  // namespace kelvadore::tools
