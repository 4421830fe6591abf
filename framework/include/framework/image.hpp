#pragma once

#include <cstdint>
#include <vector>

namespace framework {

// An image a page holds as a resource (`image.Image`): raw RGBA, 8 bits per channel, row after
// row without padding. Menus, tray icons and windows take their icons as one of these.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace framework
