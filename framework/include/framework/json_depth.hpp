#pragma once

#include <cstddef>
#include <string_view>

namespace framework {

// Whether the JSON text nests arrays and objects deeper than `limit`. Text from a page is
// checked before it is parsed: the JSON library writes and compares values recursively, so a
// deep enough value would exhaust the stack.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

}  // namespace framework
