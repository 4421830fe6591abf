// The file-system plug-in below its page commands: how a page's path becomes the path the scope
// decides on, the file operations and their error texts, line reading, and watching.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "framework/fs/file_ops.hpp"
#include "framework/fs/page_path.hpp"
#include "framework/runtime.hpp"
#include "temporary_folder.hpp"
#include "watcher.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace kfs = framework::fs;

// Builds folder inputs for a Linux desktop whose environment lookups and file reads all come back
// empty, so base folders follow from the home and identifier alone. With home "/home/u" the
// "appdata" base becomes "/home/u/.local/share/com.example.app", while the runtime folder, which
// needs XDG_RUNTIME_DIR, stays unknown.
framework::FolderInputs folders_of(std::string home) {
  framework::FolderInputs inputs;
  inputs.platform = framework::Platform::linux_desktop;
  inputs.home = home;
  inputs.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  inputs.identifier = "com.example.app";
  inputs.read_file = [](const stdfs::path&) -> std::optional<std::string> { return std::nullopt; };
  return inputs;
}

// Reads the whole file as raw bytes. Binary mode keeps "\r\n" as two characters, so the checks see
// exactly what the code under test wrote.
std::string read_text(const stdfs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is truncated, written and closed before the statement
// ends, and the next line already sees the full content.
void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Turns any result that has a boolean test and error() into text. When a call that should fail
// succeeds instead, EXPECT_EQ then reports "no error" rather than reading an error that is not
// there.
std::string error_of(const auto& result) {
  return result ? std::string("no error") : result.error();
}

TEST(PagePath, BecomesAbsoluteAndNormalBeforeAnyDecision) {
  const auto folders = folders_of("/home/u");
  const std::string data = "/home/u/.local/share/com.example.app";
  struct Case {
    std::string path;
    std::optional<std::string> base;
    std::string resolved;  // empty when refused
    std::string error;
  };
  // The cases show the rules. A ".." never climbs above "/", and an absolute path ignores the
  // base. A file address is percent-decoded, so "%2F" gives a slash; "localhost" matches in any
  // case, and query and fragment are dropped. Base names are case-sensitive. A relative ".." is
  // clamped only by normalisation: three steps up from the data folder reach "/home/u", so
  // "../../../etc/passwd" becomes "/home/u/etc/passwd".
  const Case cases[] = {
      {"/a/b/../c", {}, "/a/c", ""},
      {"/a//b/./c/", {}, "/a/b/c", ""},
      {"/../..", {}, "/", ""},
      {"/abs", "appdata", "/abs", ""},
      {"file:///home/u/a%20b%2Fc.txt", {}, "/home/u/a b/c.txt", ""},
      {"file://localhost/x/../y?query#part", {}, "/y", ""},
      {"FILE://LocalHost/x", {}, "/x", ""},
      {"file:/x", {}, "/x", ""},
      {"file://server/share/x",
       {},
       "",
       "the file address file://server/share/x names another host"},
      {"notes.txt", "appdata", data + "/notes.txt", ""},
      {"./sub//notes.txt", "appdata", data + "/sub/notes.txt", ""},
      {"../../../etc/passwd", "appdata", "/home/u/etc/passwd", ""},
      {"docs/a.txt", "home", "/home/u/docs/a.txt", ""},
      {"notes.txt",
       {},
       "",
       "the path \"notes.txt\" is relative; name its base folder (baseDir) or give an absolute "
       "path"},
      {"notes.txt", "app", "", "unknown base directory \"app\""},
      {"notes.txt", "AppData", "", "unknown base directory \"AppData\""},
      {"x", "runtime", "", "the runtime folder is unknown: XDG_RUNTIME_DIR is not set"},
      {"", "appdata", "", "a path cannot be empty"},
      {std::string("/a\0b", 4), {}, "", "a path cannot hold a zero byte"},
  };
  // An empty expected path marks a case that must be refused with exactly the given text.
  // Otherwise the resolved path must match, and the ASSERT stops the test at the first unexpected
  // refusal, printing its reason.
  for (const Case& c : cases) {
    auto resolved = kfs::resolve_page_path(c.path, c.base, folders);
    if (c.resolved.empty()) {
      EXPECT_EQ(error_of(resolved), c.error) << c.path;
    } else {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error();
      EXPECT_EQ(resolved->native(), c.resolved) << c.path;
    }
  }
}

// The scope judges the resolved path: a relative path, a file address and a ".." that climbs
// out of an admitted folder all end as the path they really name.
TEST(PagePath, IsDecidedByANarrowerScopeAfterResolution) {
  const auto folders = folders_of("/home/u");
  const std::string data = "/home/u/.local/share/com.example.app";
  framework::PermissionTable table;
  table.global_scopes.emplace(
      "fs", framework::PermissionScope{
                {json{{"path", "$APPDATA/**"}}, json{{"path", "$HOME/docs/*.txt"}}},
                {json{{"path", "$APPDATA/secret/**"}}}});
  const framework::PermissionAuthority authority({}, std::move(table));
  // No command entries are passed, so the scope comes from the global "fs" entry alone.
  auto scope = framework::path_scope(authority, {}, "fs", folders);
  ASSERT_TRUE(scope) << scope.error();

  struct Case {
    std::string path;
    std::optional<std::string> base;
    std::string decided;  // the admitted path, or the refusal
  };
  const Case cases[] = {
      {"store.json", "appdata", data + "/store.json"},
      {"a/b/c.db", "appdata", data + "/a/b/c.db"},
      {"", "appdata", "a path cannot be empty"},
      {".", "appdata", data},
      {"secret/key", "appdata", "forbidden path: " + data + "/secret/key"},
      {"sub/../secret/key", "appdata", "forbidden path: " + data + "/secret/key"},
      {"../other.app/x", "appdata", "forbidden path: /home/u/.local/share/other.app/x"},
      {"docs/a.txt", "home", "/home/u/docs/a.txt"},
      {"docs/sub/a.txt", "home", "forbidden path: /home/u/docs/sub/a.txt"},
      {"docs/a.md", "home", "forbidden path: /home/u/docs/a.md"},
      {"file:///home/u/docs/b.txt", {}, "/home/u/docs/b.txt"},
      {"file:///home/u/docs/../../u/docs/c.txt", {}, "/home/u/docs/c.txt"},
      {"/home/u/docs/../.ssh/id_rsa", {}, "forbidden path: /home/u/.ssh/id_rsa"},
      {"/etc/passwd", "appdata", "forbidden path: /etc/passwd"},
  };
  for (const Case& c : cases) {
    auto decided = kfs::decide_page_path(*scope, c.path, c.base, folders);
    // Success and refusal are folded into one string, so each case is a single comparison against
    // either the admitted path or the refusal text.
    EXPECT_EQ(decided ? decided->native() : decided.error(), c.decided) << c.path;
  }
}

// Gives each test its own temporary folder. at() names a path inside it, and failed() builds the
// exact error text the file operations produce: "failed to <action> at path: <path> with error:
// <reason>", where system errors end in "(os error N)".
class FileOps : public ::testing::Test {
 protected:
  stdfs::path at(const std::string& name) const { return folder_.path() / name; }
  std::string failed(const std::string& action, const stdfs::path& path,
                     const std::string& error) const {
    return "failed to " + action + " at path: " + path.native() + " with error: " + error;
  }
  testing_support::TemporaryFolder folder_;
};

// 300 rounds of all 256 values make 76,800 bytes, including zero, "\n" and "\r", so any text
// translation or early stop at a zero byte would show.
TEST_F(FileOps, WritesAndReadsEveryByteValue) {
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 300; ++round)
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  ASSERT_TRUE(kfs::write_file(at("all.bin"), bytes, {}));
  EXPECT_EQ(kfs::read_file(at("all.bin")), bytes);

  // Without append the file is replaced; with it, added to.
  const std::vector<std::uint8_t> tail{1, 2, 3};
  // Appending three bytes grows the file to 76,803 bytes. The default options that follow replace
  // the content with just those three.
  ASSERT_TRUE(kfs::write_file(at("all.bin"), tail, {.append = true, .mode = {}}));
  EXPECT_EQ(kfs::read_file(at("all.bin"))->size(), bytes.size() + 3);
  ASSERT_TRUE(kfs::write_file(at("all.bin"), tail, {}));
  EXPECT_EQ(kfs::read_file(at("all.bin")), tail);

  // An empty write still creates the file, and reading it gives an empty vector rather than an
  // error.
  ASSERT_TRUE(kfs::write_file(at("empty"), {}, {}));
  EXPECT_EQ(kfs::read_file(at("empty")), std::vector<std::uint8_t>{});
}

TEST_F(FileOps, WriteOptionsDecideWhetherAFileIsCreated) {
  const std::vector<std::uint8_t> bytes{'x'};
  // With create off, a missing file fails at the open step with ENOENT. The check after it
  // confirms nothing was left behind.
  EXPECT_EQ(error_of(kfs::write_file(at("missing"), bytes, {.create = false, .mode = {}})),
            failed("open file", at("missing"), "No such file or directory (os error 2)"));
  EXPECT_FALSE(stdfs::exists(at("missing")));

  // create_new with mode 0600 leaves owner read and write only. A second create_new on the same
  // name fails with EEXIST.
  ASSERT_TRUE(kfs::write_file(at("new"), bytes, {.create_new = true, .mode = 0600}));
  EXPECT_EQ(stdfs::status(at("new")).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_EQ(error_of(kfs::write_file(at("new"), bytes, {.create_new = true, .mode = {}})),
            failed("open file", at("new"), "File exists (os error 17)"));
}

TEST_F(FileOps, ReadsOnlyRegularFilesWhole) {
  // A missing file fails at "open file", but a directory opens and fails only at "read file" with
  // EISDIR. The action named in the text shows which step broke.
  EXPECT_EQ(error_of(kfs::read_file(at("missing"))),
            failed("open file", at("missing"), "No such file or directory (os error 2)"));
  EXPECT_EQ(error_of(kfs::read_file(folder_.path())),
            failed("read file", folder_.path(), "Is a directory (os error 21)"));
  // A FIFO would never end; it is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // This refusal has no "(os error N)" suffix, because it comes from the file-type check and not
  // from the system.
  EXPECT_EQ(error_of(kfs::read_file(at("fifo"))),
            failed("read file", at("fifo"), "not a regular file"));
  // A file whose size the system does not know is read to its end.
  auto status = kfs::read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error();
  // Files under /proc report a size of zero yet hold text, so finding "Pid:" shows the read went
  // on past the reported size.
  EXPECT_NE(std::string(status->begin(), status->end()).find("Pid:"), std::string::npos);
}

TEST_F(FileOps, FoldersAreMadeListedMeasuredAndRemoved) {
  const stdfs::path tree = at("tree");
  // The second argument decides whether missing parents are made. Without it, a missing "tree/a"
  // gives ENOENT; with it, the call succeeds even when the folder already exists. Without it, an
  // existing folder gives EEXIST.
  EXPECT_EQ(error_of(kfs::make_directory(tree / "a/b", false, {})),
            failed("create directory", tree / "a/b", "No such file or directory (os error 2)"));
  ASSERT_TRUE(kfs::make_directory(tree / "a/b", true, {}));
  ASSERT_TRUE(kfs::make_directory(tree / "a/b", true, {}));
  EXPECT_EQ(error_of(kfs::make_directory(tree / "a", false, {})),
            failed("create directory", tree / "a", "File exists (os error 17)"));
  ASSERT_TRUE(kfs::make_directory(tree / "private", false, 0700));
  EXPECT_EQ(stdfs::status(tree / "private").permissions() & stdfs::perms::all,
            stdfs::perms::owner_all);
  write_text(tree / "a/one.txt", "12345");
  write_text(tree / "a/b/two.txt", "123");
  // The tree now holds "a" (one.txt of 5 bytes and b/two.txt of 3), the empty "private" folder,
  // and "link", a symlink to "a".
  stdfs::create_symlink(tree / "a", tree / "link");

  auto listing = kfs::read_directory(tree);
  ASSERT_TRUE(listing) << listing.error();
  std::map<std::string, json> by_name;
  for (const json& entry : *listing) by_name[entry["name"]] = entry;
  // Only the three top-level entries appear; nothing under "a" is listed.
  EXPECT_EQ(by_name.size(), 3U);
  EXPECT_EQ(by_name["a"],
            (json{{"name", "a"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  // The link is described as itself, not as its target: isSymlink is true and isDirectory false,
  // although it points at a folder.
  EXPECT_EQ(
      by_name["link"],
      (json{{"name", "link"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}}));
  // Listing a regular file fails with ENOTDIR.
  EXPECT_EQ(error_of(kfs::read_directory(tree / "a/one.txt")),
            failed("read directory", tree / "a/one.txt", "Not a directory (os error 20)"));

  // The link inside is not followed, so "a" counts once.
  EXPECT_EQ(kfs::size(tree), 8U);
  // For a plain file the size is its length. The 8 above is 5 + 3 from the two files, and the
  // empty private folder adds nothing.
  EXPECT_EQ(kfs::size(tree / "a/one.txt"), 5U);

  // Without recursion, a folder that still has content gives ENOTEMPTY.
  EXPECT_EQ(error_of(kfs::remove(tree / "a", false)),
            failed("remove", tree / "a", "Directory not empty (os error 39)"));
  // Removing the link leaves what it points at.
  ASSERT_TRUE(kfs::remove(tree / "link", true));
  EXPECT_TRUE(stdfs::exists(tree / "a/b/two.txt"));
  ASSERT_TRUE(kfs::remove(tree / "a", true));
  EXPECT_FALSE(stdfs::exists(tree / "a"));
  // kfs::exists answers false rather than failing, even when a parent is missing, as with "a/b/c".
  EXPECT_EQ(kfs::exists(tree / "a"), false);
  EXPECT_EQ(kfs::exists(tree / "private"), true);
  EXPECT_EQ(kfs::exists(tree / "a/b/c"), false);
  // Removing what is already gone fails with ENOENT.
  EXPECT_EQ(error_of(kfs::remove(tree / "a", false)),
            failed("remove", tree / "a", "No such file or directory (os error 2)"));
}

TEST_F(FileOps, FilesAreRenamedCopiedTruncatedAndDescribed) {
  write_text(at("from.txt"), "content");
  // The unusual 0640 mode makes an equal mode on the copy show that permissions were carried over,
  // not defaulted.
  ASSERT_TRUE(::chmod(at("from.txt").c_str(), 0640) == 0);
  ASSERT_TRUE(kfs::copy_file(at("from.txt"), at("copy.txt")));
  EXPECT_EQ(read_text(at("copy.txt")), "content");
  EXPECT_EQ(stdfs::status(at("copy.txt")).permissions(),
            stdfs::status(at("from.txt")).permissions());
  // Copy errors name both paths; the ENOENT comes from the missing source.
  EXPECT_EQ(error_of(kfs::copy_file(at("nothing"), at("copy.txt"))),
            "failed to copy file at path: " + at("nothing").native() + " to path: " +
                at("copy.txt").native() + " with error: No such file or directory (os error 2)");

  ASSERT_TRUE(kfs::rename(at("copy.txt"), at("moved.txt")));
  EXPECT_FALSE(stdfs::exists(at("copy.txt")));
  // Truncating to 3 keeps "con". Truncating to 0 empties the file without removing it.
  ASSERT_TRUE(kfs::truncate(at("moved.txt"), 3));
  EXPECT_EQ(read_text(at("moved.txt")), "con");
  ASSERT_TRUE(kfs::truncate(at("moved.txt"), 0));
  EXPECT_EQ(read_text(at("moved.txt")), "");

  // The minute of slack allows for timestamps coarser than the clock. mtime is compared as
  // milliseconds since the epoch.
  const auto before = std::chrono::system_clock::now() - 1min;
  auto info = kfs::stat(at("from.txt"), true);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["isFile"], true);
  EXPECT_EQ((*info)["isDirectory"], false);
  EXPECT_EQ((*info)["size"], 7);
  // "mode" also holds the file-type bits, so masking with 07777 leaves only the permission bits to
  // compare with 0640.
  EXPECT_EQ((*info)["mode"].get<unsigned>() & 07777, 0640U);
  EXPECT_EQ((*info)["readonly"], false);
  EXPECT_EQ((*info)["uid"], ::getuid());
  EXPECT_EQ((*info)["nlink"], 1);
  EXPECT_GT(
      (*info)["mtime"].get<std::int64_t>(),
      std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count());
  for (const char* key : {"atime", "birthtime", "dev", "ino", "rdev", "blksize", "blocks", "gid"})
    EXPECT_TRUE(info->contains(key)) << key;
  // Dropping every write bit with 0444 turns readonly true.
  ASSERT_TRUE(::chmod(at("from.txt").c_str(), 0444) == 0);
  EXPECT_EQ((*kfs::stat(at("from.txt"), true))["readonly"], true);

  stdfs::create_symlink(at("from.txt"), at("link"));
  // The second argument decides whether a link is followed. false describes the link itself; true
  // describes its target, a regular file.
  EXPECT_EQ((*kfs::stat(at("link"), false))["isSymlink"], true);
  EXPECT_EQ((*kfs::stat(at("link"), true))["isFile"], true);
  // Metadata errors use the action "get metadata".
  EXPECT_EQ(error_of(kfs::stat(at("gone"), true)),
            failed("get metadata", at("gone"), "No such file or directory (os error 2)"));
}

TEST_F(FileOps, FileHandlesReadWriteSeekAndTruncateAtTheirPosition) {
  // These option checks come before the system is asked, so the two refusals carry no "(os error
  // N)" suffix. Create with read alone is refused even though the file is missing.
  EXPECT_EQ(error_of(kfs::OpenFile::open(at("f"), {.read = true, .create = true, .mode = {}})),
            failed("open file", at("f"), "create and truncate need write or append"));
  EXPECT_EQ(error_of(kfs::OpenFile::open(at("f"), {})),
            failed("open file", at("f"), "open needs read, write or append"));
  // Read alone reaches the system and fails with ENOENT, because nothing is created without
  // create.
  EXPECT_EQ(error_of(kfs::OpenFile::open(at("f"), {.read = true, .mode = {}})),
            failed("open file", at("f"), "No such file or directory (os error 2)"));

  auto file =
      kfs::OpenFile::open(at("f"), {.read = true, .write = true, .create = true, .mode = {}});
  ASSERT_TRUE(file) << file.error();
  const std::string text = "hello, world";
  // write returns the number of bytes written, 12 for "hello, world".
  EXPECT_EQ(
      (*file)->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
      text.size());
  // seek takes an offset and a whence (0 start, 1 current, 2 end) and returns the new position.
  // Offset 7 leaves "world" to read. A read at end of file gives an empty batch, not an error. 12
  // − 5 from the end is 7, and 7 − 2 from there is 5.
  EXPECT_EQ((*file)->seek(7, 0), 7U);
  auto read = (*file)->read(100);
  EXPECT_EQ(std::string(read->begin(), read->end()), "world");
  EXPECT_TRUE((*file)->read(100)->empty());
  EXPECT_EQ((*file)->seek(-5, 2), 7U);
  EXPECT_EQ((*file)->seek(-2, 1), 5U);
  // A position before the start is refused by the system with EINVAL.
  EXPECT_EQ(error_of((*file)->seek(-1, 0)),
            failed("seek file", at("f"), "Invalid argument (os error 22)"));
  // Truncation works through the open handle, and the handle's own stat already sees size 5.
  ASSERT_TRUE((*file)->truncate(5));
  EXPECT_EQ((*(*file)->stat())["size"], 5);
  EXPECT_EQ(read_text(at("f")), "hello");

  // A read-only handle cannot write.
  auto reader = kfs::OpenFile::open(at("f"), {.read = true, .mode = {}});
  ASSERT_TRUE(reader);
  // The system rejects a write on a handle opened for reading only with EBADF.
  EXPECT_EQ(error_of((*reader)->write(std::vector<std::uint8_t>{1})),
            failed("write file", at("f"), "Bad file descriptor (os error 9)"));
  // Appending writes at the end whatever the position.
  auto appender = kfs::OpenFile::open(at("f"), {.append = true, .mode = {}});
  ASSERT_TRUE(appender);
  ASSERT_TRUE((*appender)->write(std::vector<std::uint8_t>{'!'}));
  EXPECT_EQ(read_text(at("f")), "hello!");
}

TEST_F(FileOps, LinesComeInBatchesWithoutTheirEndings) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // 200 × 1024 gives a 204,800-character line, far longer than any batch of 8.
  const std::string long_line(200 * 1024, 'x');
  // Both "\n" and "\r\n" are stripped, and a final newline adds no empty line. A lone "\r" stays
  // part of the line, and two newlines give two empty lines. The long line still arrives whole.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"a\r\nb\n\nc", {"a", "b", "", "c"}},
      {"\n\n", {"", ""}},
      {"cr\r", {"cr\r"}},
      {long_line + "\nshort\n", {long_line, "short"}},
  };
  for (const Case& c : cases) {
    write_text(at("lines.txt"), c.content);
    auto reader = kfs::LineReader::open(at("lines.txt"));
    ASSERT_TRUE(reader) << reader.error();
    std::vector<std::string> lines;
    int batches = 0;
    for (bool done = false; !done;) {
      auto batch = (*reader)->next(8);
      ASSERT_TRUE(batch) << batch.error();
      // Caps the loop so that a reader that never reports done fails the test instead of hanging
      // it.
      ASSERT_LT(++batches, 100) << "the reader never ends";
      lines.insert(lines.end(), batch->lines.begin(), batch->lines.end());
      done = batch->done;
    }
    // Only the first 20 characters label a failure, so the long line does not flood the output.
    EXPECT_EQ(lines, c.lines) << c.content.substr(0, 20);
  }
  // Many short lines come several to a batch.
  std::string many;
  // 10×2 + 90×3 + 900×4 = 3,890 bytes of short lines. With next(1024) the first batch brings over
  // 100 lines yet is not marked done.
  for (int i = 0; i < 1000; ++i) many += std::to_string(i) + "\n";
  write_text(at("lines.txt"), many);
  auto reader = kfs::LineReader::open(at("lines.txt"));
  auto first = (*reader)->next(1024);
  EXPECT_GT(first->lines.size(), 100U);
  EXPECT_FALSE(first->done);
  // A missing file fails when the reader is opened, not at the first next().
  EXPECT_EQ(error_of(kfs::LineReader::open(at("none"))),
            failed("open file", at("none"), "No such file or directory (os error 2)"));
}

// Collects a watcher's messages and waits for them on a deadline, without polling.
class WatchRecord {
 public:
  // Each call of the sink is one delivered message, an array of events. It is stored under the
  // lock, and every waiter is woken to recheck.
  kfs::WatchSink sink() {
    return [this](json events) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(events));
      changed_.notify_all();
    };
  }

  // Waits until the events received satisfy `enough`; false when the deadline passes first.
  bool wait(const std::function<bool(const std::vector<json>& events)>& enough) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate rechecks after every wakeup, spurious ones included, and returns
    // the predicate's last value. A timeout therefore yields false.
    return changed_.wait_for(lock, 10s, [&] { return enough(events_locked()); });
  }

  std::vector<json> messages() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can inspect it while deliveries go on.
    return messages_;
  }

  std::vector<json> events() {
    std::lock_guard lock(mutex_);
    return events_locked();
  }

 private:
  // Flattens the messages into one list in arrival order. Callers must already hold mutex_.
  std::vector<json> events_locked() const {
    std::vector<json> all;
    for (const json& message : messages_)
      for (const json& event : message) all.push_back(event);
    return all;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> messages_;
};

// Builds an expected event from a kind and the native path strings. For a rename, the first path
// is the old name and the second the new one.
json change(std::string kind, std::vector<stdfs::path> paths) {
  json list = json::array();
  for (const auto& path : paths) list.push_back(path.native());
  return json{{"kind", kind}, {"paths", list}};
}

bool has(const std::vector<json>& events, const json& wanted) {
  // Equality is exact, so kind and every path must match.
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

class Watching : public FileOps {
 protected:
  std::shared_ptr<kfs::Watcher> watch(std::vector<stdfs::path> paths, kfs::WatchOptions options) {
    auto watcher = kfs::Watcher::create(runtime_.executor(), paths, options, record_.sink());
    // EXPECT rather than ASSERT, because fatal assertions only work in functions returning void. A
    // failed creation returns null, and callers assert on that.
    EXPECT_TRUE(watcher) << watcher.error();
    if (!watcher) return nullptr;
    (*watcher)->start();
    return *watcher;
  }

  // Supplies the executor the watchers run on.
  framework::Runtime runtime_{2};
  WatchRecord record_;
};

TEST_F(Watching, ReportsCreationChangeRenameAndRemoval) {
  stdfs::create_directories(at("watched"));
  stdfs::create_directories(at("outside"));
  auto watcher = watch({at("watched")}, {});
  ASSERT_TRUE(watcher);
  const stdfs::path file = at("watched/a.txt");
  write_text(file, "1");
  // Waiting for the modify before moving anything keeps the create and modify of a.txt ahead of
  // the renames.
  ASSERT_TRUE(
      record_.wait([&](const auto& events) { return has(events, change("modify", {file})); }));
  ::rename(file.c_str(), at("watched/b.txt").c_str());
  ::rename(at("watched/b.txt").c_str(), at("outside/b.txt").c_str());
  ::rename(at("outside/b.txt").c_str(), at("watched/c.txt").c_str());
  ::unlink(at("watched/c.txt").c_str());
  // A rename inside the folder is one event carrying both paths. Moving out reports only a remove,
  // moving back in only a create, and unlinking a remove.
  const std::vector<json> expected = {
      change("create", {file}),
      change("modify", {file}),
      change("rename", {file, at("watched/b.txt")}),
      change("remove", {at("watched/b.txt")}),
      change("create", {at("watched/c.txt")}),
      change("remove", {at("watched/c.txt")}),
  };
  // Waiting for the last expected event means all earlier ones have been delivered too.
  ASSERT_TRUE(record_.wait(
      [&](const auto& events) { return has(events, change("remove", {at("watched/c.txt")})); }));
  std::vector<json> seen;
  for (const json& event : record_.events())
    if (seen.empty() || seen.back() != event) seen.push_back(event);  // a write may modify twice
  EXPECT_EQ(seen, expected);
}

// Folders made after the watch starts, and folders renamed later, must still report the paths
// below them.
TEST_F(Watching, RecursiveWatchFollowsFoldersMadeAndMovedLater) {
  stdfs::create_directories(at("root/old"));
  auto watcher = watch({at("root")}, {.recursive = true, .delay = std::nullopt});
  ASSERT_TRUE(watcher);
  // Made at once, before the watcher can have seen the new folders.
  stdfs::create_directories(at("root/new/deep"));
  // The folders and the file are made at once, before the watcher can have added watches for them,
  // yet the create of f.txt must still be reported. g.txt checks the folder that existed from the
  // start.
  write_text(at("root/new/deep/f.txt"), "");
  write_text(at("root/old/g.txt"), "");
  ASSERT_TRUE(record_.wait([&](const auto& events) {
    return has(events, change("create", {at("root/new/deep/f.txt")})) &&
           has(events, change("create", {at("root/old/g.txt")}));
  }));
  // A renamed folder's watch reports the new paths.
  ::rename(at("root/new").c_str(), at("root/renamed").c_str());
  // After the folder rename, events below it must carry the new path "root/renamed/...".
  write_text(at("root/renamed/deep/h.txt"), "");
  ASSERT_TRUE(record_.wait([&](const auto& events) {
    return has(events, change("create", {at("root/renamed/deep/h.txt")}));
  }));
  // The folder rename itself is reported with the old and new paths.
  EXPECT_TRUE(has(record_.events(), change("rename", {at("root/new"), at("root/renamed")})));
}

TEST_F(Watching, DelayedDeliveryGathersEventsIntoOneMessage) {
  stdfs::create_directories(at("watched"));
  auto watcher = watch({at("watched")}, {.recursive = false, .delay = 1s});
  ASSERT_TRUE(watcher);
  // Three files are created, then a's mode is changed three times. With the one-second delay the
  // test expects all of this in a single message: three creates and one modify for "a".
  for (const char* name : {"a", "b", "c"})
    ::close(::creat(at("watched").append(name).c_str(), 0600));
  for (int i = 0; i < 3; ++i) ::chmod(at("watched/a").c_str(), 0600);
  // Four events suffice, because the three mode changes appear as one "modify".
  ASSERT_TRUE(record_.wait([](const auto& events) { return events.size() >= 4; }));
  const auto messages = record_.messages();
  ASSERT_EQ(messages.size(), 1U) << json(messages).dump();
  EXPECT_EQ(messages[0],
            json({change("create", {at("watched/a")}), change("create", {at("watched/b")}),
                  change("create", {at("watched/c")}), change("modify", {at("watched/a")})}));
}

TEST_F(Watching, AMissingPathFailsWithTheSystemsText) {
  // Creation fails on a missing path, so start is never reached and the sink is never called.
  auto watcher = kfs::Watcher::create(runtime_.executor(), {at("none")}, {}, [](json) {});
  EXPECT_EQ(error_of(watcher),
            failed("watch", at("none"), "No such file or directory (os error 2)"));
}

}  // namespace
