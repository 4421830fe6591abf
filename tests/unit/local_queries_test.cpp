/*
 * Tests three local query commands: reading an environment variable together with the cases it
 * refuses, finding the folder of the running executable, and finding a free loopback TCP port. The
 * port test also checks that the command releases the port before returning.
 */
#include "command/local_queries.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace cmds = command::cmds;

TEST(GetEnvVar, ReturnsValuesAndRejectsMissingOrNonUnicodeOnes) {
  ::setenv("KV_TEST_PLAIN", "va lue=é", 1);
  ::setenv("KV_TEST_EMPTY", "", 1);
  ::setenv("KV_TEST_BINARY",
           "ab\xFF"
           "c\"\t",
           1);
  ::unsetenv("KV_TEST_UNSET");

  // The value comes back byte for byte, spaces, '=' and the UTF-8 'é' included; an empty value
  // counts as set, not as missing.
  EXPECT_EQ(cmds::get_env_var("KV_TEST_PLAIN"), "va lue=é");
  EXPECT_EQ(cmds::get_env_var("KV_TEST_EMPTY"), "");
  EXPECT_EQ(cmds::get_env_var("KV_TEST_UNSET"), framework::fail("environment variable not found"));
  // Lookup is case-sensitive, so the lowercase name is not found even though KV_TEST_PLAIN is set.
  EXPECT_EQ(cmds::get_env_var("kv_test_plain"), framework::fail("environment variable not found"));
  // The 15-byte name holds a NUL after KV_TEST_PLAIN. It is refused as not found rather than being
  // cut short at the NUL and matching the set variable.
  EXPECT_EQ(cmds::get_env_var(std::string("KV_TEST_PLAIN\0X", 15)),
            framework::fail("environment variable not found"));
  // The non-UTF-8 byte is shown as \xFF, and the quote and tab are escaped too, so the whole value
  // stays printable inside the quoted message.
  EXPECT_EQ(cmds::get_env_var("KV_TEST_BINARY"),
            framework::fail(R"(environment variable was not valid unicode: "ab\xFFc\"\t")"));
}

TEST(GetExeDir, IsTheFolderOfTheRunningExecutable) {
  const std::string folder = cmds::get_exe_dir();
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(folder.ends_with('/'));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // /proc/self/exe is a Linux symlink to the running binary, so its parent folder is the expected
  // answer.
  EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(FindPort, GivesALoopbackPortThatIsFreeAgain) {
  const auto port = cmds::find_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  EXPECT_GT(*port, 0);

  // The command's own socket is closed: binding the same port works at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The bind only succeeds if no socket still holds the port, which shows find_port closed its own
  // socket.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

}  // namespace
