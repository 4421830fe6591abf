#pragma once

#include <cstdint>
#include <string>

#include "framework/result.hpp"

namespace command::cmds {

// The value of the environment variable `name`. Fails with "environment variable not found"
// when it is unset (a name holding a NUL is never set), and with "environment variable was not
// valid unicode: " and the quoted bytes when its value is not UTF-8.
framework::Result<std::string> get_env_var(const std::string& name);

// The folder of the running executable, without a trailing '/', as the system reports the
// executable's path; empty when the system cannot tell.
std::string get_exe_dir();

// A TCP port on 127.0.0.1 that was free at the time of the call; the socket that found it is
// already closed, so the port is not reserved.
framework::Result<std::uint16_t> find_port();

}  // namespace command::cmds
