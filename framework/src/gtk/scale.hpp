/*
 * Converts between GTK's logical pixels and physical pixels, multiplying or dividing by the
 * integer scale, with any scale below 1 treated as 1. Each result is clamped into its target
 * integer type, so an out-of-range value saturates at that type's limit instead of wrapping.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace framework::gtk {

// GTK counts in logical pixels, each `scale` physical pixels wide (an integer on X11).
inline std::int32_t to_physical(std::int64_t logical, int scale) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      logical * std::max(scale, 1), std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
}

inline std::uint32_t to_physical_length(std::int64_t logical, int scale) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(
      logical * std::max(scale, 1), 0, std::numeric_limits<std::uint32_t>::max()));
}

inline int to_logical(std::int64_t physical, int scale) {
  // Division truncates toward zero: 5 physical at scale 2 gives 2 logical, and -3 gives -1.
  const std::int64_t value = physical / std::max(scale, 1);
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace framework::gtk
