#include "damaged_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace framework::store {

namespace {

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Renames without replacing. Where the file system cannot refuse to replace on rename, a hard
// link, which never replaces, takes the new name before the old one is removed.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

Result<void> keep_damaged_file(const std::filesystem::path& path) {
  const std::string stem = path.string() + ".damaged-" + utc_stamp();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::filesystem::path kept = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    const int error = move_without_replacing(path, kept);
    if (error == 0 || error == ENOENT) return {};
    if (error != EEXIST) {
      return fail("can't keep the damaged " + path.string() + " as " + kept.string() + ": " +
                  system_error_text(error));
    }
  }
  return fail("can't keep the damaged " + path.string() + ": every name for it is taken");
}

}  // namespace framework::store
