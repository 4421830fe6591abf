#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace framework::store {

// Replaces the content of `path` with `contents` so that every reader, and a crash at any moment,
// finds either the old content or the new one whole, never a mix: the new content goes to a
// temporary file in the same folder, reaches the disk, and is then renamed over the old file.
// Missing folders are created (0777 less the file-creation mask); a new file gets 0666 less the
// mask, a replaced one keeps its permissions, and a symbolic link is written through.
Result<void> replace_file(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that saves of `path` killed before their rename left behind; those
// of saves still running, in this process or another, stay.
void remove_abandoned_temporaries(const std::filesystem::path& path);

}  // namespace framework::store
