/*
 * Format-independent image rules: PNG, JPEG and ICO are told apart by their leading bytes, formats
 * get names for messages, and sizes are bounded by max_pixels before a pixel buffer is built from
 * raw RGBA. The platform decoder and the image plug-in both rely on these checks.
 */
#include "image_data.hpp"

#include <algorithm>
#include <array>

#include "framework/text.hpp"

namespace framework::image {

std::optional<Format> sniff_format(std::span<const std::uint8_t> head) {
  constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr std::array<std::uint8_t, 3> jpeg{0xff, 0xd8, 0xff};
  constexpr std::array<std::uint8_t, 4> ico{0, 0, 1, 0};
  // A head shorter than a signature never matches it, so a 2-byte head gives no format.
  auto starts_with = [&](std::span<const std::uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
  };
  if (starts_with(png)) return Format::png;
  if (starts_with(jpeg)) return Format::jpeg;
  if (starts_with(ico)) return Format::ico;
  return std::nullopt;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::png:
      return "PNG";
    case Format::jpeg:
      return "JPEG";
    case Format::ico:
      return "ICO";
  }
  return "image";
}

// The limit is inclusive: 8192x8192 is exactly 67108864 pixels and passes, while 8193x8192 fails.
Result<void> check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return fail(framework::format("an image of {}x{} pixels is empty", width, height));
  // Checked one side at a time so that the product cannot overflow.
  if (width > max_pixels || height > max_pixels || width * height > max_pixels)
    return fail(framework::format("an image of {}x{} pixels is larger than the limit of {} pixels",
                                  width, height, max_pixels));
  return {};
}

Result<RgbaImage> from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                            std::uint64_t height) {
  if (auto fits = check_dimensions(width, height); !fits) return fail(fits.error());
  // check_dimensions has bounded width*height by 2^26, so this product stays at most 2^28; a 2x3
  // image needs 24 bytes.
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected)
    return fail(framework::format("{} bytes of RGBA are not an image of {}x{} pixels ({} bytes)",
                                  rgba.size(), width, height, expected));
  return RgbaImage{std::move(rgba), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height)};
}

}  // namespace framework::image
