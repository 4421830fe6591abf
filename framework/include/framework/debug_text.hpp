#pragma once

#include <string>
#include <string_view>

namespace framework {

// Bytes rendered for a message, between double quotes: '"' and '\' escaped with a backslash;
// tab, carriage return, line feed and NUL as \t, \r, \n and \0; other non-printable characters
// and combining marks as \u{hex}; each byte outside a valid UTF-8 sequence as \xHH (upper case).
std::string debug_quoted(std::string_view bytes);

}  // namespace framework
