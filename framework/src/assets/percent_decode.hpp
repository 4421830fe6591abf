#pragma once

#include <string>
#include <string_view>

namespace framework {

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is. The decoded bytes
// are read as UTF-8, each invalid sequence becoming U+FFFD, so the result is always valid UTF-8.
std::string percent_decode_utf8(std::string_view text);

}  // namespace framework
