#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace framework {

// The content of one complete Brotli stream, or nothing when the bytes are not exactly that:
// corrupt, cut short, or followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace framework
