#include "framework/store/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/json_depth.hpp"
#include "framework/unique_fd.hpp"

namespace framework::store {

namespace {

bool usable_size(const struct stat& file) {
  return S_ISREG(file.st_mode) && static_cast<std::uintmax_t>(file.st_size) <= max_store_file_size;
}

// Reads at most one byte more than the bound, so a file that grows while it is read is caught.
bool read_bounded(int fd, std::string& text) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > max_store_file_size) return false;
  }
}

}  // namespace

std::string serialize_store(const nlohmann::json& entries) {
  // nlohmann::json keeps object members in a std::map, which orders keys bytewise. Invalid UTF-8
  // can only come from a caller's own string; it is replaced rather than thrown on a worker.
  return entries.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

StoreFileContent load_store_file(const std::filesystem::path& path) {
  const StoreFileContent damaged{.entries = nlohmann::json::object(), .damaged = true};
  // Looking first means a device or FIFO is never opened; the check on the opened file catches
  // one that replaced a regular file in between.
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? StoreFileContent{} : damaged;
  }
  if (!usable_size(found)) return damaged;

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!fd.is_open() || ::fstat(fd.get(), &opened) != 0 || !usable_size(opened)) return damaged;

  std::string text;
  text.reserve(static_cast<std::size_t>(opened.st_size));
  if (!read_bounded(fd.get(), text)) return damaged;
  if (json_nesting_exceeds(text, max_store_file_depth)) return damaged;
  auto entries = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!entries.is_object()) return damaged;
  return {.entries = std::move(entries), .damaged = false};
}

nlohmann::json read_store_file(const std::filesystem::path& path) {
  return load_store_file(path).entries;
}

}  // namespace framework::store
