#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace framework::store {

// The text of a store file: one JSON object, pretty-printed with two spaces per level, members
// of every object sorted by key in byte order, strings as UTF-8 with the standard JSON escapes,
// "{}" when empty, and no newline after the final brace.
std::string serialize_store(const nlohmann::json& entries);

// The entries a store file holds. A file that is missing, cannot be read, is not JSON or holds
// anything but a JSON object gives an empty object; the file itself is never changed.
nlohmann::json read_store_file(const std::filesystem::path& path);

}  // namespace framework::store
