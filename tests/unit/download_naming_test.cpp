/*
 * Checks the download helpers: taking a file name from a URL, joining it onto a folder, numbering
 * candidate names, creating the first free file in a real folder, encoding progress as JSON, and
 * finding the download folder from an XDG user-dirs file. The naming pieces chain together: the
 * URL's last segment becomes the name, candidate_name inserts a counter, and create_free_file
 * takes the plain name first and then numbered candidates, as the fixture tests show. FreeFileTest
 * gives each test its own emptied folder, so files left by one test never change another's
 * numbering.
 */
#include "command/download_naming.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command/download_dir.hpp"
#include "command/download_progress.hpp"

namespace {

namespace cmds = command::cmds;
namespace fs = std::filesystem;

// The name is everything after the last '/', query and fragment included and percent escapes left
// as they are; a URL with no path gives the host, and a trailing slash gives an empty name.
TEST(DownloadNaming, FileNameIsTheTextAfterTheLastSlash) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://example.com/files/report.pdf", "report.pdf"},
      {"https://example.com/files/a.zip?x=1", "a.zip?x=1"},
      {"https://example.com/get/data.csv?v=2#top", "data.csv?v=2#top"},
      {"https://example.com/dir/", ""},
      {"https://example.com", "example.com"},
      {"https://example.com/a%20b.txt", "a%20b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmds::file_name_from_url(c.url), c.name) << c.url;
}

TEST(DownloadNaming, JoiningAddsOneSeparator) {
  EXPECT_EQ(cmds::join_folder("/tmp/out", "a.txt"), "/tmp/out/a.txt");
  EXPECT_EQ(cmds::join_folder("/tmp/out/", "a.txt"), "/tmp/out/a.txt");
  // An empty name still gets the separator, giving "rel/".
  EXPECT_EQ(cmds::join_folder("rel", ""), "rel/");
}

// The counter goes before the first dot, not the last, so "archive.tar.gz" with 1 gives
// "archive1.tar.gz"; a leading dot gives "1.bashrc", and an empty name gives only the number.
TEST(DownloadNaming, CandidatesPutTheNumberBeforeTheFirstDotOrAtTheEnd) {
  const struct {
    const char* name;
    std::uint64_t n;
    const char* candidate;
  } cases[] = {
      {"report.pdf", 1, "report1.pdf"},
      {"report.pdf", 2, "report2.pdf"},
      {"report.pdf", 10, "report10.pdf"},
      {"data.csv?v=2", 1, "data1.csv?v=2"},
      {"archive.tar.gz", 1, "archive1.tar.gz"},
      {"README", 1, "README1"},
      {"README", 2, "README2"},
      {".bashrc", 1, "1.bashrc"},
      {"", 1, "1"},
      {"", 2, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmds::candidate_name(c.name, c.n), c.candidate) << c.name << " " << c.n;
  }
}

class FreeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests out of each other's
    // folders; remove_all first clears anything left by an earlier interrupted run.
    folder_ =
        fs::temp_directory_path() / ("free-file-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the three bytes "old", which NeverTruncatesATakenFile checks through file_size.
  void touch(const std::string& name) { std::ofstream(folder_ / name) << "old"; }
  std::string created(const std::string& name) {
    auto file = cmds::create_free_file(folder_.string(), name);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error());
    // Only the file name part is returned, so tests compare bare names; on failure the EXPECT
    // above records the error and an empty name comes back.
    return file ? fs::path(file->path).filename().string() : "";
  }

  fs::path folder_;
};

TEST_F(FreeFileTest, TakesTheFirstFreeCandidate) {
  EXPECT_EQ(created("report.pdf"), "report.pdf");
  EXPECT_EQ(created("report.pdf"), "report1.pdf");
  EXPECT_EQ(created("report.pdf"), "report2.pdf");
}

TEST_F(FreeFileTest, NeverTruncatesATakenFile) {
  touch("notes.txt");
  EXPECT_EQ(created("notes.txt"), "notes1.txt");
  EXPECT_EQ(fs::file_size(folder_ / "notes.txt"), 3u);
}

TEST_F(FreeFileTest, OnlyTheNameItselfDecidesWhereToStart) {
  touch("report1.pdf");
  // The plain name is free, so it is taken even though a numbered candidate already exists.
  EXPECT_EQ(created("report.pdf"), "report.pdf");
}

TEST_F(FreeFileTest, FoldersAndLinksCountAsTaken) {
  fs::create_directory(folder_ / "data");
  touch("target");
  fs::create_symlink(folder_ / "target", folder_ / "link.txt");
  // A dangling link is not found by the existence test, but exclusive creation refuses it
  // rather than writing through it.
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.txt");
  // An existing folder counts as taken, so the next candidate "data1" is used.
  EXPECT_EQ(created("data"), "data1");
  EXPECT_EQ(created("link.txt"), "link1.txt");
  EXPECT_EQ(created("dangling.txt"), "dangling1.txt");
  // The dangling link's target still does not exist, so nothing was written through the link.
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
}

TEST_F(FreeFileTest, AnEmptyNameNamesTheFolderItself) {
  // An empty name joins to the folder itself, which exists, so numbering starts at "1" and then
  // "2".
  EXPECT_EQ(created(""), "1");
  EXPECT_EQ(created(""), "2");
}

TEST_F(FreeFileTest, NewFilesGetReadWriteBitsUnderTheMask) {
  // Read-write bits for everyone masked by 022 leave 0644; the previous mask is restored at once
  // so later tests see their usual mask.
  const mode_t previous = ::umask(022);
  const auto file = cmds::create_free_file(folder_.string(), "mode.bin");
  ::umask(previous);
  ASSERT_TRUE(file.has_value());
  struct stat status;
  ASSERT_EQ(::stat(file->path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(FreeFileTest, ReportsTheSystemErrorAndNulBytes) {
  // A failed system call is reported as its message followed by "(os error N)".
  EXPECT_EQ(cmds::create_free_file((folder_ / "missing").string(), "a.txt"),
            framework::fail("No such file or directory (os error 2)"));
  // A name holding a NUL byte, three bytes long here, gets its own error message.
  EXPECT_EQ(cmds::create_free_file(folder_.string(), std::string("a\0b", 3)),
            framework::fail("nul byte found in provided data"));
}

// Fields come out in the order fileId, downloaded, total, with no spaces between tokens.
TEST(DownloadProgress, EncodesCompactlyInFieldOrder) {
  EXPECT_EQ(cmds::to_json({"f-1", 16384, 1048576}),
            R"({"fileId":"f-1","downloaded":16384,"total":1048576})");
  EXPECT_EQ(cmds::to_json({"", 5, 0}), R"({"fileId":"","downloaded":5,"total":0})");
  EXPECT_EQ(cmds::to_json({"q\"\\\n\x01/é", 18446744073709551615u, 1}),
            "{\"fileId\":\"q\\\"\\\\\\n\\u0001/é\",\"downloaded\":18446744073709551615,"
            "\"total\":1}");
}

// The value must be double-quoted and either absolute or begin with exactly "$HOME/"; trailing
// slashes are dropped, escaped quotes are unescaped, spaces around the key and '=' are allowed,
// and the last matching line wins.
TEST(DownloadDir, ReadsTheXdgUserDirsEntry) {
  const struct {
    const char* name;
    const char* content;
    std::optional<std::string> folder;
  } cases[] = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ada/Downloads"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl/\"", "/data/dl"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ada"},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"DL\\\"\"", "/home/ada/My \"DL\""},
      {"among others with comments",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_DOWNLOAD_DIR = \"$HOME/Téléchargements\"\n",
       "/home/ada/Téléchargements"},
      {"last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"",
       "/home/ada/b"},
      {"relative value ignored", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"unquoted ignored", "XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
      {"other home-like variable", "XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", std::nullopt},
      {"commented out", "#XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt},
      {"missing", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmds::xdg_download_dir("/home/ada", c.content), c.folder) << c.name;
  }
  // With an empty home, a value starting with "$HOME" cannot be resolved, so no folder is found.
  EXPECT_EQ(cmds::xdg_download_dir("", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\""), std::nullopt);
}

TEST(DownloadDir, FindsTheUserDirsFile) {
  // The second argument is used only when it is an absolute path; otherwise the file sits under
  // the home's .config.
  EXPECT_EQ(cmds::user_dirs_file("/home/ada", std::nullopt), "/home/ada/.config/user-dirs.dirs");
  EXPECT_EQ(cmds::user_dirs_file("/home/ada", "/cfg"), "/cfg/user-dirs.dirs");
  EXPECT_EQ(cmds::user_dirs_file("/home/ada", "relative"), "/home/ada/.config/user-dirs.dirs");
}

}  // namespace
