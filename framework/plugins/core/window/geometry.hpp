#pragma once

// Sizes, positions and monitors as pages send and receive them.

#include <nlohmann/json.hpp>

#include "../../../src/app_core.hpp"

namespace framework::detail {

// Reads a size a page sends: {width, height} in physical pixels, or the same tagged with "type":
// "Physical" or "Logical". Logical values are multiplied by `scale_factor`; both are rounded to
// whole pixels, halves away from zero. The error says what was wrong.
Result<PhysicalSize> read_size(const nlohmann::json& value, double scale_factor);

// Reads a position the same way: {x, y}, optionally tagged.
Result<PhysicalPosition> read_position(const nlohmann::json& value, double scale_factor);

nlohmann::json size_json(PhysicalSize size);
nlohmann::json position_json(PhysicalPosition position);
// {name, position, size, scaleFactor, workArea: {position, size}}.
nlohmann::json monitor_json(const Monitor& monitor);

}  // namespace framework::detail
