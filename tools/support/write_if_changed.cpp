/*
 * Reads the file's current bytes and rewrites it only when they differ from the new text; a
 * missing or unreadable file counts as different.
 */
#include "write_if_changed.hpp"

#include <fstream>
#include <sstream>

namespace kelvadore::tools {

bool write_if_changed(const std::filesystem::path& path, std::string_view text) {
  if (std::ifstream old(path, std::ios::binary); old) {
    std::ostringstream current;
    current << old.rdbuf();
    if (current.view() == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // The check comes after close, so a failed final flush also gives false.
  return static_cast<bool>(out);
}

}  // namespace kelvadore::tools
