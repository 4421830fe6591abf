#include "launch_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace framework::single_instance {

namespace {

// The lock file lives in a folder every user may write to, so it is opened read-only (enough for
// flock, and allowed on another user's file), never through a symbolic link, and created only when
// missing: some systems refuse O_CREAT on another user's file in a sticky folder.
int open_lock_file(const std::string& path) {
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
  return fd;
}

}  // namespace

Result<LaunchLock> LaunchLock::acquire(const std::string& path) {
  const int fd = open_lock_file(path);
  if (fd < 0) return fail("can't open " + path + ": " + system_error_text(errno));
  LaunchLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail("can't lock " + path + ": " + system_error_text(errno));
  }
  return lock;
}

LaunchLock::LaunchLock(LaunchLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LaunchLock& LaunchLock::operator=(LaunchLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LaunchLock::~LaunchLock() {
  release();
}

void LaunchLock::release() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace framework::single_instance
