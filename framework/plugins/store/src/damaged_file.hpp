#pragma once

#include <filesystem>

#include "framework/result.hpp"

namespace framework::store {

// Moves what is at `path` (the entry itself, never what a symbolic link points at) aside to
// "<name>.damaged-<UTC time>" in the same folder, with "-2", "-3", ... added when that name is
// taken, so no earlier kept copy is ever replaced. Nothing at `path` is not a failure.
Result<void> keep_damaged_file(const std::filesystem::path& path);

}  // namespace framework::store
