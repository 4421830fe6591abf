#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// A colour with 8 bits per channel; alpha 255 is opaque.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const Rgba&) const = default;
};

// Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (hex digits in either case).
Result<Rgba> parse_color_text(std::string_view text);

// Reads a colour a page sends: one of the texts above, or an array [red, green, blue] or
// [red, green, blue, alpha] of integers from 0 to 255. The error says what was wrong.
Result<Rgba> parse_color(const nlohmann::json& value);

}  // namespace framework
