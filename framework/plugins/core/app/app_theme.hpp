#pragma once

#include <optional>

#include "framework/window_settings.hpp"

namespace framework::detail {

// Sets the theme every window of the application prefers; nothing follows the system's.
// Main thread only.
void set_application_theme(std::optional<Theme> theme);

}  // namespace framework::detail
