/*
 * Tests cmds::open_url on a two-worker runtime, using a shell script as the opener that records
 * how it was called. The script records the argument count, each argument and the targets of its
 * standard streams. The tests check that the address arrives as the only argument, even when it
 * looks like an option. They check that the streams point at /dev/null and that the reply waits
 * for the opener to exit. They also check the error texts for a failing, missing or NUL-containing
 * launch, and how the failure text quotes each word.
 */
#include "command/open_url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_task.hpp"

namespace {

namespace cmds = command::cmds;
namespace fs = std::filesystem;

class OpenUrlTest : public testing::Test {
 protected:
  // The folder name joins the process id and the test name, so parallel runs and separate tests
  // never share a record. remove_all clears what a crashed earlier run left behind.
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("open-url-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // An opener that writes its arguments and the targets of its standard streams to `record`,
  // one per line, after a pause, and then exits with `status`.
  std::string fake_opener(int status) {
    const fs::path script = folder_ / "opener";
    // The pause comes before the record is written, so a reply that arrived before the opener
    // exited would find no record. readlink shows what stdin, stdout and stderr were connected to.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "sleep 0.1\n"
                          << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                          << "{ echo \"$#\"; printf '%s\\n' \"$@\"; echo \"$streams\"; } > '"
                          << (folder_ / "record").string() << "'\n"
                          << "exit " << status << "\n";
    // owner_all adds the execute bit that the spawn needs.
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }

  // Gives an empty string when the opener never ran, because the missing file yields no lines.
  std::string record() {
    std::ifstream file(folder_ / "record");
    std::string content, line;
    while (std::getline(file, line)) content += line + "\n";
    return content;
  }

  framework::Result<void> open(std::string url, std::string opener) {
    return testing_support::run_on(runtime_, cmds::open_url(std::move(url), std::move(opener)));
  }

  fs::path folder_;
  framework::Runtime runtime_{2};
};

TEST_F(OpenUrlTest, HandsTheAddressAloneToTheOpenerAndWaitsForIt) {
  // The leading "1" proves the space and query did not split the address into several arguments.
  EXPECT_TRUE(open("https://example.com/a b?c=1", fake_opener(0)).has_value());
  // The record exists, so the reply came after the opener had finished.
  EXPECT_EQ(record(), "1\nhttps://example.com/a b?c=1\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenUrlTest, AnAddressStartingWithAHyphenIsNotAnOption) {
  EXPECT_TRUE(open("--help", fake_opener(0)).has_value());
  EXPECT_EQ(record(), "1\n--help\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenUrlTest, AFailingOpenerGivesTheLauncherText) {
  const std::string opener = fake_opener(1);
  // Exit code 1 appears as wait status 256, because the exit code sits in the high byte.
  EXPECT_EQ(open("https://example.com/", opener),
            framework::fail("Launcher \"" + opener +
                            "\" \"https://example.com/\" failed with "
                            "ExitStatus(unix_wait_status(256))"));
}

TEST_F(OpenUrlTest, StartFailuresAndNulBytes) {
  EXPECT_EQ(open("https://example.com/", (folder_ / "missing").string()),
            framework::fail("No such file or directory (os error 2)"));
  // The explicit length keeps the NUL in an 11-byte string. The launch is rejected before the
  // opener runs, which is why no record exists afterwards.
  EXPECT_EQ(open(std::string("https://a\0b", 11), fake_opener(0)),
            framework::fail("nul byte found in provided data"));
  EXPECT_FALSE(fs::exists(folder_ / "record"));
}

TEST(LauncherFailureText, QuotesEachWordLikeACommandLine) {
  const struct {
    std::string url;
    int status;
    std::string text;
  } cases[] = {
      {"https://a/", 256,
       R"(Launcher "/usr/bin/xdg-open" "https://a/" failed with ExitStatus(unix_wait_status(256)))"},
      {"q\"'\\", 512,
       R"(Launcher "/usr/bin/xdg-open" "q\"\'\\" failed with ExitStatus(unix_wait_status(512)))"},
      {"\t\r\n\x01\x7F", 256,
       R"(Launcher "/usr/bin/xdg-open" "\t\r\n\x01\x7f" failed with ExitStatus(unix_wait_status(256)))"},
      {"caf\xC3\xA9 \xC2\x85", 15,
       "Launcher \"/usr/bin/xdg-open\" \"caf\xC3\xA9 \\u{85}\" failed with "
       "ExitStatus(unix_wait_status(15))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmds::launcher_failure_text("/usr/bin/xdg-open", c.url, c.status), c.text);
  }
}

}  // namespace
