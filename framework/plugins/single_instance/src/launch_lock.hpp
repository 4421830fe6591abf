#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "framework/result.hpp"

namespace framework::single_instance {

// An exclusive advisory lock (flock) on a file, held from acquire() until release() or
// destruction. The file is never deleted: a process waiting on the old file while another
// created a new one would otherwise hold "the" lock at the same time as that other process.
class LaunchLock {
 public:
  // Waits up to `wait` until no other process holds the lock on `path`, creating the file if
  // needed. The file lives in a folder that every user may write to, so it is used only when it is
  // a regular file of `owner`, reached without a symbolic link; otherwise, and when the wait runs
  // out, this fails and names the reason.
  static Result<LaunchLock> acquire(const std::string& path, std::chrono::milliseconds wait,
                                    uid_t owner = ::geteuid());

  LaunchLock(LaunchLock&& other) noexcept;
  LaunchLock& operator=(LaunchLock&& other) noexcept;
  ~LaunchLock();

  void release();

 private:
  explicit LaunchLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace framework::single_instance
