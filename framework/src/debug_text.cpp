#include "framework/debug_text.hpp"

#include <cstdint>
#include <cstdio>

#include "framework/unicode.hpp"
#include "framework/utf8.hpp"

namespace framework {

namespace {

void append_byte_escape(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

void append_code_point_escape(std::string& out, char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%x}", static_cast<unsigned>(c));
  out += text;
}

}  // namespace

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t position = 0; position < bytes.size();) {
    const Utf8Step step = next_utf8_step(bytes, position);
    // An invalid step escapes each of its bytes, so a lone 0xFF byte shows as \xFF.
    if (!step.valid) {
      for (std::size_t i = 0; i < step.length; ++i) {
        append_byte_escape(out, static_cast<unsigned char>(bytes[position + i]));
      }
    } else {
      const char32_t c = step.code_point;
      switch (c) {
        case U'\t':
          out += "\\t";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\0':
          out += "\\0";
          break;
        case U'"':
          out += "\\\"";
          break;
        case U'\\':
          out += "\\\\";
          break;
        default:
          // Grapheme-extending marks are escaped so they stay visible instead of merging with the
          // preceding character.
          if (unicode::is_grapheme_extend(c) || !unicode::is_printable(c)) {
            append_code_point_escape(out, c);
          } else {
            // Printable characters are copied as their source bytes, not re-encoded.
            out.append(bytes.substr(position, step.length));
          }
      }
    }
    position += step.length;
  }
  out += '"';
  return out;
}

}  // namespace framework
