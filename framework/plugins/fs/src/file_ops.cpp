/*
 * Carries out the fs plug-in's file operations with POSIX calls and std::filesystem. Each failure
 * becomes one of the "failed to {action} at path" texts built by the failure overloads. Files are
 * opened through open_file, so a FIFO never blocks the open itself. Reads retry on EINTR via
 * read_some, and writes loop through write_all. OpenFile and LineReader keep a descriptor and take
 * their own mutex on each call. LineReader also keeps a buffer with the unfinished line and a
 * start offset between calls, so its next() calls must follow each other on the same object.
 */
#include "framework/fs/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string_view>
#include <system_error>

#include "framework/text.hpp"

namespace framework::fs {
namespace {

namespace stdfs = std::filesystem;

// The chunk size used to read beyond a file's reported size and to fill LineReader's buffer: 64
// KiB.
constexpr std::size_t probe_size = 64 * 1024;

// The base text every failure uses. The path is written in its native form, as stored.
std::unexpected<std::string> failure(std::string_view action, const stdfs::path& path,
                                     std::string_view error) {
  return fail(
      framework::format("failed to {} at path: {} with error: {}", action, path.native(), error));
}

// Turns an errno value into the system's text before formatting.
std::unexpected<std::string> failure(std::string_view action, const stdfs::path& path,
                                     int error_number) {
  return failure(action, path, system_error_text(error_number));
}

// For commands that name two paths, such as rename and copy_file.
std::unexpected<std::string> failure(std::string_view action, const stdfs::path& from,
                                     const stdfs::path& to, int error_number) {
  return fail(framework::format("failed to {} at path: {} to path: {} with error: {}", action,
                                from.native(), to.native(), system_error_text(error_number)));
}

// Opens without waiting for the other end of a FIFO, then makes the descriptor block as usual.
int open_file(const stdfs::path& path, int flags, mode_t mode = 0666) {
  // O_NONBLOCK lets the open return at once on a FIFO with no writer. It is cleared again right
  // after, so later reads and writes block. O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd >= 0) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

// One read, retried when a signal interrupts it.
ssize_t read_some(int fd, void* into, std::size_t length) {
  ssize_t count = 0;
  do {
    // A single read can return fewer bytes than asked, and returns 0 at the end. Callers loop as
    // they need.
    count = ::read(fd, into, length);
  } while (count < 0 && errno == EINTR);
  return count;
}

// Writes everything; 0 or the error number.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Short writes are continued from where they stopped. An EINTR retries with the same remaining
    // bytes.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

nlohmann::json time_ms(const struct statx& info, unsigned mask, const struct statx_timestamp& at) {
  // Null when statx did not fill this time, for example a birth time on a file system that keeps
  // none.
  if (!(info.stx_mask & mask)) return nullptr;
  // Seconds to ms plus whole ms of the nanoseconds: tv_sec 1 and tv_nsec 250000000 give 1250.
  return static_cast<std::int64_t>(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
}

nlohmann::json stat_json(const struct statx& info) {
  // readonly below is true only when no write bit is set for owner, group or others: 0444 gives
  // true, 0644 gives false.
  const mode_t mode = info.stx_mode;
  return nlohmann::json{
      {"isFile", S_ISREG(mode)},
      {"isDirectory", S_ISDIR(mode)},
      {"isSymlink", S_ISLNK(mode)},
      {"size", info.stx_size},
      {"mtime", time_ms(info, STATX_MTIME, info.stx_mtime)},
      {"atime", time_ms(info, STATX_ATIME, info.stx_atime)},
      {"birthtime", time_ms(info, STATX_BTIME, info.stx_btime)},
      {"readonly", (mode & 0222) == 0},
      {"mode", mode},
      {"uid", info.stx_uid},
      {"gid", info.stx_gid},
      {"dev", static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor))},
      {"ino", info.stx_ino},
      {"nlink", info.stx_nlink},
      {"rdev", static_cast<std::uint64_t>(makedev(info.stx_rdev_major, info.stx_rdev_minor))},
      {"blksize", info.stx_blksize},
      {"blocks", info.stx_blocks},
  };
}

int statx_of(int dir_fd, const char* path, int flags, struct statx& info) {
  // STATX_BTIME is asked for in addition to the basic fields, which is why time_ms must check the
  // returned mask.
  return ::statx(dir_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info);
}

// Lets unique_ptr close a DIR with closedir, which also closes the descriptor it was opened from.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const stdfs::path& path) {
  UniqueFd fd(open_file(path, O_RDONLY));
  // The errno from open_file's ::open is still current here, because fcntl only runs after a
  // successful open.
  if (!fd.is_open()) return failure("open file", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("read file", path, errno);
  if (S_ISDIR(info.st_mode)) return failure("read file", path, EISDIR);
  if (!S_ISREG(info.st_mode)) return failure("read file", path, "not a regular file");

  // The buffer is sized from the reported size. A file reporting 0, such as one whose size the
  // system does not know, gets an empty buffer and is read entirely by the probe loop below.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = read_some(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) return failure("read file", path, errno);
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  // A read ended early because the file shrank: the result keeps only the bytes actually read.
  if (filled < bytes.size()) {
    bytes.resize(filled);
    return bytes;
  }
  // The file may hold more than its size said: it grew, or the system does not know its size.
  std::uint8_t probe[probe_size];
  for (;;) {
    const ssize_t count = read_some(fd.get(), probe, sizeof probe);
    if (count < 0) return failure("read file", path, errno);
    if (count == 0) return bytes;
    // Appends each chunk of up to probe_size bytes until read returns 0.
    bytes.insert(bytes.end(), probe, probe + count);
  }
}

Result<void> write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options) {
  // Without append the file is truncated to empty before writing.
  int flags = O_WRONLY | (options.append ? O_APPEND : O_TRUNC);
  // create_new takes precedence over create, and O_EXCL makes opening fail if the file is already
  // there.
  if (options.create_new)
    flags |= O_CREAT | O_EXCL;
  else if (options.create)
    flags |= O_CREAT;
  // The mode applies only when the file is created now, and the process's file-creation mask is
  // subtracted by the system.
  UniqueFd fd(open_file(path, flags, options.mode.value_or(0666)));
  if (!fd.is_open()) return failure("open file", path, errno);
  if (const int error = write_all(fd.get(), bytes); error != 0)
    return failure("write file", path, error);
  // close() is where some file systems report a failed write-back.
  if (::close(fd.release()) != 0 && errno != EINTR) return failure("write file", path, errno);
  return {};
}

Result<bool> exists(const stdfs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a missing target counts as absent.
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return failure("check existence", path, errno);
}

Result<void> make_directory(const stdfs::path& path, bool recursive, std::optional<mode_t> mode) {
  const mode_t permissions = mode.value_or(0777);
  if (!recursive) {
    // Without recursive, an existing folder at path is an EEXIST failure.
    if (::mkdir(path.c_str(), permissions) != 0) return failure("create directory", path, errno);
    return {};
  }
  // Walks from the root one component at a time: "/a/b/c" tries "/a", then "/a/b", then "/a/b/c".
  stdfs::path folder = path.root_path();
  for (const stdfs::path& component : path.relative_path()) {
    folder /= component;
    if (::mkdir(folder.c_str(), permissions) == 0) continue;
    const int error = errno;
    struct stat info {};
    // EEXIST is accepted only for a folder. A file at "/a/b" fails, reported against the full
    // path.
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return failure("create directory", path, error);
  }
  return {};
}

Result<nlohmann::json> read_directory(const stdfs::path& path) {
  const int fd = open_file(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return failure("read directory", path, errno);
  // On success the DIR takes over the descriptor. On failure it must be closed here, as done
  // below.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return failure("read directory", path, error);
  }
  nlohmann::json entries = nlohmann::json::array();
  for (;;) {
    // errno is reset before each readdir, because a null return with errno still 0 is the end of
    // the folder and not an error.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return failure("read directory", path, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems do not report the entry type. lstat of the entry fills it in without
    // following links. If that also fails, all three flags are false.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    entries.push_back({{"name", name},
                       {"isDirectory", type == DT_DIR},
                       {"isFile", type == DT_REG},
                       {"isSymlink", type == DT_LNK}});
  }
  return entries;
}

Result<void> remove(const stdfs::path& path, bool recursive) {
  struct stat info {};
  // lstat, so a symbolic link to a folder is unlinked itself and its target is left untouched.
  if (::lstat(path.c_str(), &info) != 0) return failure("remove", path, errno);
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return failure("remove", path, errno);
    return {};
  }
  if (!recursive) {
    if (::rmdir(path.c_str()) != 0) return failure("remove", path, errno);
    return {};
  }
  std::error_code error;
  // remove_all deletes the folder and everything below it. Its error code becomes the errno-style
  // text.
  stdfs::remove_all(path, error);
  if (error) return failure("remove", path, error.value());
  return {};
}

Result<void> rename(const stdfs::path& from, const stdfs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failure("rename", from, to, errno);
  return {};
}

Result<void> copy_file(const stdfs::path& from, const stdfs::path& to) {
  std::error_code error;
  // overwrite_existing replaces a target that is already there instead of failing.
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, error);
  if (error) return failure("copy file", from, to, error.value());
  return {};
}

Result<nlohmann::json> stat(const stdfs::path& path, bool follow_links) {
  struct statx info {};
  // follow_links false reports a symbolic link itself rather than what it points to.
  if (statx_of(AT_FDCWD, path.c_str(), follow_links ? 0 : AT_SYMLINK_NOFOLLOW, info) != 0)
    return failure("get metadata", path, errno);
  return stat_json(info);
}

Result<void> truncate(const stdfs::path& path, std::uint64_t length) {
  // Lengths above what off_t holds are refused as EFBIG before the cast could make them negative.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return failure("truncate file", path, EFBIG);
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
    return failure("truncate file", path, errno);
  return {};
}

Result<std::uint64_t> size(const stdfs::path& path) {
  struct stat info {};
  // stat follows a link given as the path itself. Entries inside a folder are then checked with
  // lstat, so links found inside are not followed.
  if (::stat(path.c_str(), &info) != 0) return failure("get size", path, errno);
  if (!S_ISDIR(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  std::uint64_t total = 0;
  std::error_code error;
  // The iterator's default options do not descend into linked folders. Any error from it ends the
  // loop and is reported against the starting path.
  stdfs::recursive_directory_iterator entry(path, error);
  for (; !error && entry != stdfs::recursive_directory_iterator(); entry.increment(error)) {
    struct stat found {};
    if (::lstat(entry->path().c_str(), &found) != 0)
      return failure("get size", entry->path(), errno);
    // Only regular files add to the total, so folders, links and devices inside count as 0.
    if (S_ISREG(found.st_mode)) total += static_cast<std::uint64_t>(found.st_size);
  }
  if (error) return failure("get size", path, error.value());
  return total;
}

// ---- OpenFile ----

Result<std::shared_ptr<OpenFile>> OpenFile::open(const stdfs::path& path,
                                                 const OpenOptions& options) {
  // append implies writing, so read with append opens O_RDWR|O_APPEND.
  const bool writes = options.write || options.append;
  if (!options.read && !writes)
    return failure("open file", path, "open needs read, write or append");
  // create, create_new and truncate with read only are refused here rather than passed to the
  // system.
  if ((options.create || options.create_new || options.truncate) && !writes)
    return failure("open file", path, "create and truncate need write or append");
  int flags = options.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (options.append) flags |= O_APPEND;
  if (options.truncate) flags |= O_TRUNC;
  if (options.create_new)
    flags |= O_CREAT | O_EXCL;
  else if (options.create)
    flags |= O_CREAT;
  UniqueFd fd(open_file(path, flags, options.mode.value_or(0666)));
  if (!fd.is_open()) return failure("open file", path, errno);
  return std::make_shared<OpenFile>(std::move(fd), path);
}

Result<std::vector<std::uint8_t>> OpenFile::read(std::size_t length) {
  std::lock_guard lock(mutex_);
  // The allocation is capped at max_read_size whatever length the page asks for. A single read may
  // return fewer bytes, and returns none at the end of the file.
  std::vector<std::uint8_t> bytes(std::min(length, max_read_size));
  const ssize_t count = read_some(fd_.get(), bytes.data(), bytes.size());
  if (count < 0) return failure("read file", path_, errno);
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

Result<std::size_t> OpenFile::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (const int error = write_all(fd_.get(), bytes); error != 0)
    return failure("write file", path_, error);
  // write_all only succeeds once every byte is written, so the count is always the full size.
  return bytes.size();
}

Result<std::uint64_t> OpenFile::seek(std::int64_t offset, int whence) {
  // The page's whence numbers 0, 1 and 2 index this table. The range check above it keeps the
  // index in bounds.
  static constexpr int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) return failure("seek file", path_, EINVAL);
  std::lock_guard lock(mutex_);
  const off_t position = ::lseek(fd_.get(), static_cast<off_t>(offset), whences[whence]);
  if (position < 0) return failure("seek file", path_, errno);
  return static_cast<std::uint64_t>(position);
}

Result<nlohmann::json> OpenFile::stat() {
  std::lock_guard lock(mutex_);
  struct statx info {};
  // AT_EMPTY_PATH with "" makes statx describe the open descriptor itself, even if the path has
  // since been renamed or removed.
  if (statx_of(fd_.get(), "", AT_EMPTY_PATH, info) != 0)
    return failure("get metadata", path_, errno);
  return stat_json(info);
}

Result<void> OpenFile::truncate(std::uint64_t length) {
  // Same off_t limit as the path-based truncate. It is checked before the lock is taken.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return failure("truncate file", path_, EFBIG);
  std::lock_guard lock(mutex_);
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0)
    return failure("truncate file", path_, errno);
  return {};
}

// ---- LineReader ----

Result<std::shared_ptr<LineReader>> LineReader::open(const stdfs::path& path) {
  UniqueFd fd(open_file(path, O_RDONLY));
  if (!fd.is_open()) return failure("open file", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("read file", path, errno);
  // Folders are refused when opened. Other kinds of file, unlike read_file, are allowed.
  if (S_ISDIR(info.st_mode)) return failure("read file", path, EISDIR);
  return std::make_shared<LineReader>(std::move(fd), path);
}

Result<LineReader::Batch> LineReader::next(std::size_t budget) {
  std::lock_guard lock(mutex_);
  Batch batch;
  std::size_t used = 0;
  // Lines are taken until `budget` bytes are used, but at least one line while any is left, so a
  // budget of 0 still returns one line.
  while (used < budget || batch.lines.empty()) {
    const std::size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos) {
      std::size_t length = end - start_;
      // For example, buffer "ab\r\ncd" gives "ab" first, with used 3 and start_ 4.
      if (length > 0 && buffer_[end - 1] == '\r') --length;
      batch.lines.emplace_back(buffer_, start_, length);
      // The +1 counts the newline, so `used` tracks bytes consumed rather than bytes returned.
      used += length + 1;
      start_ = end + 1;
      continue;
    }
    if (end_of_file_) {
      // At end of file the unfinished tail, such as "cd", becomes the last line. A file ending in
      // "\n" leaves nothing here, so no empty line is added.
      if (start_ < buffer_.size()) {
        batch.lines.emplace_back(buffer_, start_);
        start_ = buffer_.size();
      }
      break;
    }
    // Keeps only the unfinished line before reading more.
    buffer_.erase(0, start_);
    // Everything before start_ is already returned and is dropped, so the buffer holds only the
    // unfinished line plus what is read next.
    start_ = 0;
    const std::size_t filled = buffer_.size();
    buffer_.resize(filled + probe_size);
    const ssize_t count = read_some(fd_.get(), buffer_.data() + filled, probe_size);
    if (count < 0) {
      // On a read error the buffer is cut back to its earlier length, keeping the unfinished line
      // for a later call.
      buffer_.resize(filled);
      return failure("read file", path_, errno);
    }
    buffer_.resize(filled + static_cast<std::size_t>(count));
    // A read of 0 bytes marks the end. The loop then turns the remaining tail into the last line.
    if (count == 0) end_of_file_ = true;
  }
  // done is set only once the end of file is seen and every buffered byte has been returned.
  batch.done = end_of_file_ && start_ >= buffer_.size();
  return batch;
}

}  // namespace framework::fs
