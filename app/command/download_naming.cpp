/*
 * Names and creates the file for a download. It takes the address's last segment, joins it to the
 * folder and, while that path is taken, tries numbered candidates. stat skips paths that already
 * exist; O_EXCL catches a path created between the check and the open, and the loop then moves on
 * to the next number.
 */
#include "command/download_naming.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace command::cmds {

std::string file_name_from_url(std::string_view url) {
  const auto slash = url.rfind('/');
  // An address without '/' is used whole.
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string join_folder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

std::string candidate_name(std::string_view name, std::uint64_t n) {
  // The first dot, so "archive.tar.gz" splits into "archive" and ".tar.gz".
  const auto dot = name.find('.');
  const auto stem = name.substr(0, dot);
  const auto rest = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  return std::string(stem) + std::to_string(n) + std::string(rest);
}

framework::Result<CreatedFile> create_free_file(std::string_view folder, std::string_view name) {
  // n == 0 tries the name unchanged; n has no bound and stops only at a free path or a non-EEXIST
  // error.
  for (std::uint64_t n = 0;; ++n) {
    std::string path = join_folder(folder, n == 0 ? std::string(name) : candidate_name(name, n));
    // The system would read a NUL as the end of the path and write somewhere else.
    if (path.find('\0') != std::string::npos)
      return framework::fail("nul byte found in provided data");
    struct stat existing;
    // stat follows links, so a dangling link fails here and reaches open, where O_EXCL reports
    // EEXIST and the next number is tried.
    if (::stat(path.c_str(), &existing) == 0) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return CreatedFile{std::move(path), framework::UniqueFd(fd)};
    // EEXIST means the path appeared after stat; any other error ends the search.
    if (errno != EEXIST) return framework::fail(framework::system_error_text(errno));
  }
}

}  // namespace command::cmds
