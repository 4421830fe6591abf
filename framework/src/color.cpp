/*
 * Turns colour text or JSON values into Rgba. parse_color_text checks the leading '#' and the
 * digit count, then folds one or two hex digits into each channel. parse_color sends strings
 * there, or takes an array of three or four integers from 0 to 255. A missing alpha stays 255, and
 * each failure returns a message naming the accepted forms.
 */
#include "color.hpp"

#include "framework/text.hpp"

namespace framework {
namespace {

// Returns a hex digit's value in either case, or -1 for any other character, which the caller
// rejects.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<Rgba> parse_color_text(std::string_view text) {
  const auto invalid = [&] {
    return fail(framework::format(
        "invalid color \"{}\": expected #rgb, #rgba, #rrggbb or #rrggbbaa", text));
  };
  if (text.empty() || text.front() != '#') return invalid();
  const std::string_view digits = text.substr(1);
  // Three or four digits give one digit per channel, and six or eight give two; any other count,
  // such as 5, is rejected.
  const std::size_t per_channel = digits.size() == 3 || digits.size() == 4   ? 1
                                  : digits.size() == 6 || digits.size() == 8 ? 2
                                                                             : 0;
  if (per_channel == 0) return invalid();
  std::uint8_t channels[4] = {0, 0, 0, 255};
  // Runs once per channel present, so with three channels alpha keeps its default of 255.
  for (std::size_t i = 0; i * per_channel < digits.size(); ++i) {
    int value = 0;
    for (std::size_t j = 0; j < per_channel; ++j) {
      const int digit = hex_digit(digits[i * per_channel + j]);
      if (digit < 0) return invalid();
      // Two digits fold as value*16+digit: "c8" gives 12*16+8 = 200.
      value = value * 16 + digit;
    }
    // A single digit stands for itself repeated: #f80 is #ff8800.
    channels[i] = static_cast<std::uint8_t>(per_channel == 1 ? value * 17 : value);
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

Result<Rgba> parse_color(const nlohmann::json& value) {
  if (value.is_string()) return parse_color_text(value.get_ref<const std::string&>());
  if (!value.is_array() || (value.size() != 3 && value.size() != 4))
    return fail("expected a color: \"#rrggbb\", \"#rrggbbaa\" or [red, green, blue, alpha?]");
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& channel = value[i];
    // The range is checked on the 64-bit value before narrowing, so 256 or -1 is rejected instead
    // of wrapping.
    if (!channel.is_number_integer() || channel.get<std::int64_t>() < 0 ||
        channel.get<std::int64_t>() > 255)
      return fail("color channels must be integers from 0 to 255");
    channels[i] = static_cast<std::uint8_t>(channel.get<std::int64_t>());
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace framework
