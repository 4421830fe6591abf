#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace command::cmds {

// Hands `url` unchanged, as the only argument, to the system opener (all three standard streams
// on the null device) and waits, without holding a worker, until the opener has exited. Fails
// with the launcher failure text when it exits unsuccessfully, with the system error's text when
// it cannot start, and with "nul byte found in provided data" for an address holding a NUL.
asio::awaitable<framework::Result<void>> open_url(std::string url,
                                                  std::string opener = "/usr/bin/xdg-open");

// "Launcher \"<opener>\" \"<url>\" failed with ExitStatus(unix_wait_status(<wait_status>))",
// each word quoted and escaped as a command line is shown.
std::string launcher_failure_text(std::string_view opener, std::string_view url, int wait_status);

}  // namespace command::cmds
