#pragma once

#include <string>
#include <string_view>

namespace framework::single_instance {

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subpart with U+FFFD, as the Unicode standard recommends.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace framework::single_instance
