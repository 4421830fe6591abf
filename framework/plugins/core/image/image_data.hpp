#pragma once

// Images as pages hand them over: raw RGBA pixels, or PNG, JPEG or ICO data decoded by the
// platform (gtk/image_decode.cpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "framework/image.hpp"
#include "framework/result.hpp"

namespace framework::image {

// The most pixels one image may hold (256 MiB of RGBA), so that a few bytes of compressed data
// cannot make the process allocate without bound.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 26;

enum class Format { png, jpeg, ico };

// The format that the data's first bytes announce, if it is one of the three.
std::optional<Format> sniff_format(std::span<const std::uint8_t> head);

// "PNG", "JPEG" or "ICO".
std::string_view format_name(Format format);

// Fails when width × height is zero or above `max_pixels`.
Result<void> check_dimensions(std::uint64_t width, std::uint64_t height);

// Raw pixels, checked to be exactly `width` × `height` RGBA pixels.
Result<RgbaImage> from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                            std::uint64_t height);

// Decodes PNG, JPEG or ICO data.
Result<RgbaImage> decode(std::span<const std::uint8_t> bytes);

// Decodes a PNG, JPEG or ICO file. Only regular files are read.
Result<RgbaImage> decode_file(const std::filesystem::path& path);

}  // namespace framework::image
