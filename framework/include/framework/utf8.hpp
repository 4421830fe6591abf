#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace framework {

// One step through a byte sequence read as UTF-8: either a whole, well-formed character, or the
// longest prefix of a character that cannot be completed (at least one byte), which counts as
// one invalid piece.
struct Utf8Step {
  std::size_t length;
  char32_t code_point;  // meaningful only when valid
  bool valid;
};

// The step at `bytes[position]`; `position` must be inside `bytes`.
Utf8Step next_utf8_step(std::string_view bytes, std::size_t position);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each invalid piece replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of `code_point`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace framework
