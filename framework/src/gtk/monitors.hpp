#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "../app_core.hpp"

namespace framework::gtk {

// A GDK monitor in physical pixels.
detail::Monitor describe_monitor(GdkMonitor* monitor);

std::vector<detail::Monitor> display_monitors(GdkDisplay* display);

// The monitor whose area holds the physical point, if any.
std::optional<detail::Monitor> monitor_at(GdkDisplay* display, PhysicalPosition point);

}  // namespace framework::gtk
