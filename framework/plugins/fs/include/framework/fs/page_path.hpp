#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/paths.hpp"
#include "framework/result.hpp"
#include "framework/scopes.hpp"

namespace framework::fs {

// Makes the path a page names absolute and normal: an absolute path as it stands; a file address
// ("file:///a/b%20c", host empty or "localhost", query and fragment dropped) as its decoded path;
// a relative path joined to the folder that `base_dir`, a folder word of `path.BaseDirectory`
// such as "appdata", "home" or "temp", names (resolve_base_directory). "." and ".." components
// and repeated separators are resolved lexically, so "../../etc" from a base folder has climbed
// out of it before any scope judges the result. A relative path without a base folder is
// refused, and so is a path holding a zero byte.
Result<std::filesystem::path> resolve_page_path(std::string_view path,
                                                const std::optional<std::string>& base_dir,
                                                const FolderInputs& folders);

// `absolute` with "." and ".." resolved and separators single, without a trailing one ("/" for
// the root and for anything that climbs above it).
std::string normal_absolute_path(std::string_view absolute);

// The path a page names, resolved, if `scope` admits it; otherwise "forbidden path: {path}".
Result<std::filesystem::path> decide_page_path(const PathScope& scope, std::string_view path,
                                               const std::optional<std::string>& base_dir,
                                               const FolderInputs& folders);

}  // namespace framework::fs
