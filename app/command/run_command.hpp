#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "framework/result.hpp"

namespace command::cmds {

// Runs `command` with "sh -c", with the application's standard input, environment and working
// folder, and waits without holding a worker until the shell has exited and both output pipes
// are at end of file. Exit code 0 gives the standard output; any other end (a non-zero code, a
// signal) fails with the standard error. Both are decoded as UTF-8 with U+FFFD for invalid
// bytes. A command holding a NUL fails with "nul byte found in provided data", a shell that
// cannot start with the system error's text.
asio::awaitable<framework::Result<std::string>> run_command(std::string command);

}  // namespace command::cmds
