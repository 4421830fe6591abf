/*
 * Derives the socket path both sides use, and writes or reads the hand-over message.
 * encode_handover writes the folder, a two-zero-byte separator and the arguments joined by single
 * zero bytes; parse_handover splits at the first such separator.
 */
#include "framework/single_instance/handover.hpp"

#include "framework/utf8.hpp"

namespace framework::single_instance {

namespace {

constexpr std::string_view separator{"\0\0", 2};

}  // namespace

std::string socket_path(std::string_view identifier, std::string_view folder) {
  std::string path(folder);
  path += '/';
  // Example: identifier "org.my-app" in folder "/tmp" gives "/tmp/org_my_app_si.sock".
  for (const char c : identifier) path += (c == '.' || c == '-') ? '_' : c;
  path += "_si.sock";
  return path;
}

std::string encode_handover(const std::vector<std::string>& args, std::string_view cwd) {
  std::string message = is_valid_utf8(cwd) ? std::string(cwd) : std::string();
  message += separator;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) message += '\0';
    message += decode_utf8_lossy(args[i]);
  }
  return message;
}

Result<Handover> parse_handover(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return fail("the hand-over message is not valid UTF-8");

  const std::size_t split = bytes.find(separator);
  // Example: "/home\0\0a\0b" gives folder "/home" and arguments {"a", "b"}.
  if (split == std::string_view::npos) return Handover{.args = {std::string()}, .cwd = {}};

  Handover handover{.args = {}, .cwd = std::string(bytes.substr(0, split))};
  std::string_view rest = bytes.substr(split + separator.size());
  // At least one argument is always emitted, so "/home\0\0" gives the single argument "", just as
  // an empty argument list encodes.
  for (;;) {
    const std::size_t end = rest.find('\0');
    handover.args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return handover;
}

}  // namespace framework::single_instance
