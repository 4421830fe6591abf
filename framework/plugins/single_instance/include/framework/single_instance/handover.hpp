#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::single_instance {

// The local socket through which later launches reach the running instance: the folder, then the
// identifier with every "." and "-" turned into "_", then "_si.sock". The application uses "/tmp",
// so every user of the machine shares one path; tests pass a folder of their own.
std::string socket_path(std::string_view identifier, std::string_view folder = "/tmp");

// What a later launch hands to the running instance.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const Handover&) const = default;
};

// The bytes a later launch writes: the working folder, two zero bytes, then the arguments joined
// by single zero bytes. A folder that is not UTF-8 is sent empty, and each invalid sequence in an
// argument becomes U+FFFD, so the running instance can always read the message.
std::string encode_handover(const std::vector<std::string>& args, std::string_view cwd);

// Splits a received message at its first pair of zero bytes into folder and arguments. A message
// without that pair gives an empty folder and one empty argument. Fails when the bytes are not
// UTF-8.
Result<Handover> parse_handover(std::string_view bytes);

}  // namespace framework::single_instance
