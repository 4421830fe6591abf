/*
 * Holds three standalone queries: an environment variable as UTF-8 text, the running executable's
 * folder read from /proc/self/exe, and a loopback TCP port picked by the kernel. get_env_var and
 * find_port report failure as error text, while get_exe_dir reports it as an empty string.
 */
#include "command/local_queries.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "framework/debug_text.hpp"
#include "framework/unique_fd.hpp"
#include "framework/utf8.hpp"

namespace command::cmds {

framework::Result<std::string> get_env_var(const std::string& name) {
  // c_str would end the name at the NUL and look up a different variable, so such a name is
  // reported as unset.
  if (name.find('\0') != std::string::npos)
    return framework::fail("environment variable not found");
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return framework::fail("environment variable not found");
  const std::string_view bytes(value);
  if (!framework::is_valid_utf8(bytes)) {
    return framework::fail("environment variable was not valid unicode: " +
                           framework::debug_quoted(bytes));
  }
  return std::string(bytes);
}

std::string get_exe_dir() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // For example, when /proc is not mounted or the link cannot be read.
  if (error) return {};
  const std::string folder = executable.parent_path().string();
  // Invalid bytes are replaced rather than failing the query.
  return framework::decode_utf8_lossy(folder);
}

framework::Result<std::uint16_t> find_port() {
  const framework::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return framework::fail(framework::system_error_text(errno));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname reads back its choice.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The POSIX socket calls take the generic address type.
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (::bind(socket.get(), generic, sizeof address) != 0 || ::listen(socket.get(), 128) != 0) {
    return framework::fail(framework::system_error_text(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), generic, &length) != 0) {
    return framework::fail(framework::system_error_text(errno));
  }
  // Converts from network byte order. The socket closes when `socket` leaves scope, so the port is
  // free again but not reserved.
  return ntohs(address.sin_port);
}

}  // namespace command::cmds
