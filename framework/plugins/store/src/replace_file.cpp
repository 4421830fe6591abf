#include "replace_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace framework::store {

namespace {

namespace fs = std::filesystem;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now, because close() can report a failed write-back that must not pass as success.
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(system_error_text(errno));
    return {};
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename has taken it over.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

std::string describe(const fs::path& path, const std::string& error) {
  return path.string() + ": " + error;
}

// Writes to the file a symbolic link points at, as truncating the link's path would.
fs::path resolve_target(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  return error ? path : target;
}

std::string temporary_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

// Distinct within the process through the counter and across processes through the process id;
// a name left behind by a killed process with the same id is skipped by O_EXCL.
fs::path temporary_name(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         (temporary_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

bool is_temporary_of(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  const std::size_t dash = rest.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) &&
         digits(rest.substr(dash + 1));
}

// A save holds a lock on its temporary file until the rename, so one whose lock can be taken was
// left by a save that never finished.
void remove_if_abandoned(const fs::path& temporary) {
  FileDescriptor fd(
      ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat file {};
  if (!fd.valid() || ::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(temporary.c_str());
}

Result<void> write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes the rename itself durable. Some file systems refuse to sync a folder; the content is in
// place either way, so that is not a failure of the save.
void sync_folder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Result<void> replace_file(const fs::path& path, std::string_view contents) {
  const fs::path target = resolve_target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(describe(folder, system_error_text(error.value())));

  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_name(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      return fail(describe(temporary, system_error_text(errno)));
    }
  }
  FileDescriptor file(fd);
  TemporaryFile cleanup(temporary);
  // A second descriptor of the same open file keeps the lock after the first is closed to check
  // the write-back, until the rename has taken the file over.
  FileDescriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (lock.valid()) ::flock(lock.get(), LOCK_EX | LOCK_NB);

  struct stat old_file {};
  if (::stat(target.c_str(), &old_file) == 0) ::fchmod(file.get(), old_file.st_mode & 07777);

  if (auto written = write_all(file.get(), contents); !written) {
    return fail(describe(temporary, written.error()));
  }
  if (::fsync(file.get()) != 0) return fail(describe(temporary, system_error_text(errno)));
  if (auto closed = file.close(); !closed) return fail(describe(temporary, closed.error()));
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(describe(target, system_error_text(errno)));
  }
  cleanup.release();
  sync_folder(folder);
  return {};
}

void remove_abandoned_temporaries(const fs::path& path) {
  const fs::path target = resolve_target(path);
  const std::string prefix = temporary_prefix(target);
  std::error_code error;
  fs::directory_iterator entry(target.has_parent_path() ? target.parent_path() : fs::path("."),
                               error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    if (is_temporary_of(entry->path().filename().string(), prefix)) {
      remove_if_abandoned(entry->path());
    }
  }
}

}  // namespace framework::store
