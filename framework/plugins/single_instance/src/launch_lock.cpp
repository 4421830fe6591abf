#include "launch_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "framework/unique_fd.hpp"

namespace framework::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

// Opened read-only, which is enough for flock, and without blocking, so that a FIFO planted at the
// path cannot stall the launch. A missing file is created for this user alone: anyone who can
// open the file can hold its lock.
UniqueFd open_lock_file(const std::string& path) {
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.is_open() && errno == ENOENT) {
    fd = UniqueFd(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600));
    if (!fd.is_open() && errno == EEXIST) fd = UniqueFd(::open(path.c_str(), flags));
  }
  return fd;
}

Result<void> check_lock_file(const std::string& path, int fd, uid_t owner) {
  struct stat file {};
  if (::fstat(fd, &file) != 0)
    return fail("can't inspect " + path + ": " + system_error_text(errno));
  if (!S_ISREG(file.st_mode)) return fail(path + " is not a regular file");
  if (file.st_uid != owner) return fail(path + " belongs to another user");
  // A file made by an earlier version could be opened, and so locked, by other users.
  if ((file.st_mode & 077) != 0 && ::fchmod(fd, file.st_mode & 0700) != 0) {
    return fail("can't restrict " + path + " to its owner: " + system_error_text(errno));
  }
  return {};
}

// Holders keep the lock only for a connect or a bind, so it is tried often at first and then
// less often, without ever sleeping past the deadline.
Result<void> lock_until(int fd, const std::string& path, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail("can't lock " + path + ": " + system_error_text(errno));
    }
    const auto now = Clock::now();
    if (now >= deadline) return fail(path + " stayed locked by another process");
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<LaunchLock> LaunchLock::acquire(const std::string& path, std::chrono::milliseconds wait,
                                       uid_t owner) {
  const auto deadline = Clock::now() + wait;
  UniqueFd fd = open_lock_file(path);
  if (!fd.is_open()) {
    if (errno == ELOOP) return fail(path + " is a symbolic link");
    return fail("can't open " + path + ": " + system_error_text(errno));
  }
  if (auto usable = check_lock_file(path, fd.get(), owner); !usable) return fail(usable.error());
  if (auto locked = lock_until(fd.get(), path, deadline); !locked) return fail(locked.error());
  return LaunchLock(fd.release());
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
