#include "command/open_url.hpp"

#include <cstdio>

#include "framework/child_process.hpp"
#include "framework/unicode.hpp"
#include "framework/utf8.hpp"

namespace command::cmds {

namespace {

// Formats one escape into a small buffer and appends it; each pattern used here prints at most a
// few characters.
void append_escape(std::string& out, const char* pattern, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, pattern, value);
  out += text;
}

std::string quoted_word(std::string_view word) {
  std::string out = "\"";
  for (std::size_t position = 0; position < word.size();) {
    const framework::Utf8Step step = framework::next_utf8_step(word, position);
    const std::string_view bytes = word.substr(position, step.length);
    position += step.length;
    if (!step.valid) {
      // Each byte of an invalid step is escaped on its own: a lone 0xFF byte becomes \xff.
      for (const char byte : bytes) append_escape(out, "\\x%02x", static_cast<unsigned char>(byte));
      continue;
    }
    const char32_t c = step.code_point;
    // The backslash comes before the original byte: " becomes \".
    if (c == U'"' || c == U'\'' || c == U'\\') {
      out += '\\';
      out.append(bytes);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      // Other C0 controls and DEL: 0x1B becomes \x1b.
      append_escape(out, "\\x%02x", c);
    } else if (c >= 0x80 && !framework::unicode::is_printable(c)) {
      append_escape(out, "\\u{%x}", c);
    } else {
      out.append(bytes);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string launcher_failure_text(std::string_view opener, std::string_view url, int wait_status) {
  return "Launcher " + quoted_word(opener) + " " + quoted_word(url) +
         " failed with ExitStatus(unix_wait_status(" + std::to_string(wait_status) + "))";
}

asio::awaitable<framework::Result<void>> open_url(std::string url, std::string opener) {
  framework::ChildCommand launcher;
  launcher.program = opener;
  launcher.arguments.push_back(url);
  launcher.input = framework::ChildStdio::null_device;
  launcher.output = framework::ChildStdio::null_device;
  launcher.error = framework::ChildStdio::null_device;
  auto outcome = co_await framework::run_child(std::move(launcher));
  if (!outcome) co_return framework::fail(outcome.error());
  // The whole wait status, not only an exit code, goes into the failure text.
  if (outcome->wait_status != 0) {
    co_return framework::fail(launcher_failure_text(opener, url, outcome->wait_status));
  }
  co_return framework::Result<void>{};
}

}  // namespace command::cmds
