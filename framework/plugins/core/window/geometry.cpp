/*
 * Turns JSON sizes and positions into physical pixels and builds JSON for sizes, positions and
 * monitors. A value's "type" picks a factor: Physical or a missing type gives 1, and Logical gives
 * the scale factor. Each coordinate is multiplied by that factor, rounded, and checked against the
 * range of its integer type before the cast.
 */
#include "geometry.hpp"

#include <cmath>
#include <limits>

#include "framework/reply.hpp"
#include "framework/text.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// The factor that turns the value's unit into physical pixels.
Result<double> unit_factor(const json& value, double scale_factor) {
  auto type = value.find("type");
  // A missing or null type counts as physical pixels.
  if (type == value.end() || type->is_null()) return 1.0;
  if (*type == "Physical") return 1.0;
  if (*type == "Logical") return scale_factor;
  return fail(framework::format("unknown unit {}: expected \"Physical\" or \"Logical\"",
                                to_json_text(*type)));
}

template <class T>
Result<T> read_pixels(const json& value, const char* key, double factor) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_number())
    return fail(framework::format("\"{}\" must be a number", key));
  // For example, 10.4 logical at scale 1.5 gives 15.6, which rounds to 16. A negative width fails
  // the range check of the unsigned type below.
  const double pixels = std::round(it->get<double>() * factor);
  if (!std::isfinite(pixels) || pixels < static_cast<double>(std::numeric_limits<T>::min()) ||
      pixels > static_cast<double>(std::numeric_limits<T>::max()))
    return fail(framework::format("\"{}\" is out of range", key));
  return static_cast<T>(pixels);
}

}  // namespace

// Width and height must both be numbers that fit an unsigned 32-bit value after scaling. The first
// failure is returned.
Result<PhysicalSize> read_size(const json& value, double scale_factor) {
  if (!value.is_object()) return fail("expected a size: {width, height}");
  auto factor = unit_factor(value, scale_factor);
  if (!factor) return fail(factor.error());
  auto width = read_pixels<std::uint32_t>(value, "width", *factor);
  if (!width) return fail(width.error());
  auto height = read_pixels<std::uint32_t>(value, "height", *factor);
  if (!height) return fail(height.error());
  return PhysicalSize{*width, *height};
}

// Coordinates may be negative but must fit a signed 32-bit value after scaling.
Result<PhysicalPosition> read_position(const json& value, double scale_factor) {
  if (!value.is_object()) return fail("expected a position: {x, y}");
  auto factor = unit_factor(value, scale_factor);
  if (!factor) return fail(factor.error());
  auto x = read_pixels<std::int32_t>(value, "x", *factor);
  if (!x) return fail(x.error());
  auto y = read_pixels<std::int32_t>(value, "y", *factor);
  if (!y) return fail(y.error());
  return PhysicalPosition{*x, *y};
}

json size_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

json position_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

json monitor_json(const Monitor& monitor) {
  // A monitor without a name gives null. The work area is nested as a position and a size.
  return {{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor},
          {"workArea",
           {{"position", position_json(monitor.work_area_position)},
            {"size", size_json(monitor.work_area_size)}}}};
}

}  // namespace framework::detail
