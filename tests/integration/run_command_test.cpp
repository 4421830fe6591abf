/*
 * Tests cmds::run_command, whose reply is the shell's standard output on success. On a nonzero
 * exit or a signal, the reply is an error holding only the standard error text. The cases also
 * cover bytes that are not UTF-8, which become U+FFFD, and a NUL byte, which is refused before any
 * shell starts. Further tests check that both streams are read together, that a background process
 * holding the output is waited for, and that standard input is inherited. The last test covers the
 * error when no shell can be started.
 */
#include "command/run_command.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "run_task.hpp"

namespace {

namespace cmds = command::cmds;

class RunCommandTest : public testing::Test {
 protected:
  framework::Result<std::string> run(std::string command) {
    return testing_support::run_on(runtime_, cmds::run_command(std::move(command)));
  }

  framework::Runtime runtime_{2};
};

// In "echo out; exit 1" the stdout text is dropped, and the empty stderr gives fail(""). A shell
// killed by SIGTERM counts as a failure too.
TEST_F(RunCommandTest, RepliesWithOutputOnSuccessAndErrorOtherwise) {
  const struct {
    std::string command;
    framework::Result<std::string> reply;
  } cases[] = {
      {"echo hello", "hello\n"},
      {"echo out; echo err >&2", "out\n"},
      {"printf '  spaced  '", "  spaced  "},
      {"", ""},
      {"echo out; exit 1", framework::fail("")},
      {"echo out; echo oops >&2; exit 3", framework::fail("oops\n")},
      {"echo dying >&2; kill -TERM $$", framework::fail("dying\n")},
      {"printf 'a\\377b'", "a\uFFFDb"},
      {"printf 'x\\377' >&2; exit 2", framework::fail("x\uFFFD")},
      {std::string("echo a\0b", 8), framework::fail("nul byte found in provided data")},
  };
  // Streaming the command names the failing row.
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.reply) << c.command;
}

TEST_F(RunCommandTest, ReadsBothStreamsToTheEndAtOnce) {
  // Each stream gets more than a pipe holds: reading one after the other would deadlock.
  const auto reply =
      run("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
  // Only the first 100 characters of an error are printed, because a failure here could carry a
  // megabyte of text.
  ASSERT_TRUE(reply.has_value()) << reply.error().substr(0, 100);
  EXPECT_EQ(*reply, std::string(1048576, 'o'));
}

TEST_F(RunCommandTest, WaitsForABackgroundProcessThatHoldsTheOutput) {
  // The subshell inherits stdout, so the reply ends only when its copy closes, about 0.2 s later,
  // and "late" is included.
  EXPECT_EQ(run("(sleep 0.2; echo late) & echo early"), "early\nlate\n");
}

// fd 0 is swapped for a pipe already holding 12 bytes with its write end closed, so cat reads them
// and then sees end of file. The original fd 0 is restored before any assertion can return.
TEST_F(RunCommandTest, TheShellReadsTheApplicationsStandardInput) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(input[1], "from parent\n", 12), 12);
  ::close(input[1]);
  const int saved = ::dup(0);
  ::dup2(input[0], 0);
  ::close(input[0]);
  const auto reply = run("cat");
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(reply, "from parent\n");
}

TEST_F(RunCommandTest, AShellThatCannotStartGivesTheSystemError) {
  // With PATH pointing at a folder that does not exist, the shell cannot be found. PATH is
  // restored before the check so a failure cannot leak into later tests.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent-folder", 1);
  const auto reply = run("echo never");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(reply, framework::fail("No such file or directory (os error 2)"));
}

}  // namespace
