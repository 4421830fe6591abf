#pragma once

// Path texts the way POSIX systems read them: "/" separates components, a leading "/" makes a
// path absolute, "." is the folder itself and ".." its parent. Pure text work; nothing here looks
// at the file system.

#include <span>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::posix_path {

// Drops "." components and repeated separators and folds ".." into the component before it; a
// ".." above the root of an absolute path is dropped, above the start of a relative one kept. A
// trailing separator stays. The empty path is ".".
std::string normalize(std::string_view path);

// The non-empty parts joined with "/", then normalized; "." when nothing is left.
std::string join(std::span<const std::string> parts);

// The absolute path the parts name, read right to left until one is absolute and completed
// with `current_folder` (absolute) when none is; normalized without a trailing separator.
std::string resolve(std::span<const std::string> parts, std::string_view current_folder);

// The path without its last component, ignoring trailing separators: "." when it has no folder
// part, "/" for the root.
Result<std::string> dirname(std::string_view path);

// The last component, ignoring trailing separators ("" for the root), without `extension` when
// the name ends with it and is longer than it.
Result<std::string> basename(std::string_view path, std::string_view extension = {});

// The last component's extension, from its last "." on: "" when the name has no dot after its
// leading dots (".", "..", ".profile"), "." for "name.".
Result<std::string> extname(std::string_view path);

bool is_absolute(std::string_view path);

}  // namespace framework::posix_path
