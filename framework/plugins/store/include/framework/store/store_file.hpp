#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace framework::store {

// What a store file may hold before it counts as damaged. A store holds settings, so 64 MiB is
// far above any real one while a start-up never reads without end; 512 levels of nesting keep the
// JSON library, which writes and compares values recursively, well within a thread's stack.
inline constexpr std::uintmax_t max_store_file_size = 64 * 1024 * 1024;
inline constexpr std::size_t max_store_file_depth = 512;

// The text of a store file: one JSON object, pretty-printed with two spaces per level, members
// of every object sorted by key in byte order, strings as UTF-8 with the standard JSON escapes,
// "{}" when empty, and no newline after the final brace.
std::string serialize_store(const nlohmann::json& entries);

struct StoreFileContent {
  // Always a JSON object; empty unless the file was usable.
  nlohmann::json entries = nlohmann::json::object();
  // Something is at the path but it is not a usable store file: not a regular file (a folder, a
  // FIFO, a device, also behind a symbolic link), unreadable, over the bounds above, not JSON, or
  // JSON but not an object.
  bool damaged = false;
};

// Reads a store file without ever blocking on what is at the path; never changes the file.
StoreFileContent load_store_file(const std::filesystem::path& path);

// The entries a store file holds; an empty object when the file is missing or damaged.
nlohmann::json read_store_file(const std::filesystem::path& path);

}  // namespace framework::store
