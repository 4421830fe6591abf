#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// The content type to serve a file with: from the extension of the path's last segment, or,
// when that names no known type, from the content (an HTML document or opaque bytes).
std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace framework
