#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/result.hpp"
#include "framework/unique_fd.hpp"

// The file-system plug-in's operations on absolute paths that the permission check has admitted.
// Each blocks until the system has answered, so they run on threads that may block. A failure is
// the text the page receives: "failed to {action} at path: {path} with error: {system's text}",
// with a second " to path: {path}" for the commands that name two.
namespace framework::fs {

// How write_file and write_text_file open their file. Without `append` the file is truncated.
struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<mode_t> mode;  // for a file created now; 0666 less the file-creation mask
};

// How open opens a file. `append` implies writing; `create` and `truncate` need writing.
struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;
  std::optional<mode_t> mode;
};

// What open() reads at most per call, so that a page's large buffer never makes the plug-in
// allocate more than this at once.
inline constexpr std::size_t max_read_size = 64 * 1024 * 1024;

// The whole content of a regular file. Devices, pipes and sockets are refused rather than read
// without end.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options);

// Whether something is at `path`, following symbolic links: a missing entry or folder on the way
// is false, any other failure an error.
Result<bool> exists(const std::filesystem::path& path);
// Creates the folder; `recursive` creates missing parents and accepts a folder already there.
Result<void> make_directory(const std::filesystem::path& path, bool recursive,
                            std::optional<mode_t> mode);
// The folder's entries in the system's order: [{name, isDirectory, isFile, isSymlink}], each
// entry as it is, without following a symbolic link.
Result<nlohmann::json> read_directory(const std::filesystem::path& path);
// Removes a file, link or empty folder; `recursive` removes a folder with everything in it.
Result<void> remove(const std::filesystem::path& path, bool recursive);
Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a file's content and permission bits, replacing the target.
Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime, readonly, mode, uid, gid, dev,
// ino, nlink, rdev, blksize, blocks}; times in ms since 1970, or null where the system has none.
Result<nlohmann::json> stat(const std::filesystem::path& path, bool follow_links);
Result<void> truncate(const std::filesystem::path& path, std::uint64_t length);
// A file's size, or the sum of the sizes of the files inside a folder at any depth, without
// following symbolic links inside it.
Result<std::uint64_t> size(const std::filesystem::path& path);

// A file a page opened, the native side of its file handle. Its operations may run on any
// thread; each takes the file's lock for its duration.
class OpenFile {
 public:
  static Result<std::shared_ptr<OpenFile>> open(const std::filesystem::path& path,
                                                const OpenOptions& options);
  OpenFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // Up to `length` bytes from the current position (at most max_read_size); none at the end.
  Result<std::vector<std::uint8_t>> read(std::size_t length);
  // Writes all of `bytes` at the current position; the count written.
  Result<std::size_t> write(std::span<const std::uint8_t> bytes);
  // `whence`: 0 from the start, 1 from the current position, 2 from the end. The new position.
  Result<std::uint64_t> seek(std::int64_t offset, int whence);
  Result<nlohmann::json> stat();
  Result<void> truncate(std::uint64_t length);

 private:
  std::mutex mutex_;
  UniqueFd fd_;
  const std::filesystem::path path_;
};

// Reads a text file a batch of lines at a time. A line ends at "\n", and a "\r" before it is
// dropped; the last line needs no "\n", and a final "\n" starts no empty line.
class LineReader {
 public:
  static Result<std::shared_ptr<LineReader>> open(const std::filesystem::path& path);
  LineReader(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  struct Batch {
    std::vector<std::string> lines;
    bool done = false;  // no line is left after these
  };
  // The next lines, about `budget` bytes of them but at least one while any is left.
  Result<Batch> next(std::size_t budget);

 private:
  std::mutex mutex_;
  UniqueFd fd_;
  const std::filesystem::path path_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool end_of_file_ = false;
};

}  // namespace framework::fs
