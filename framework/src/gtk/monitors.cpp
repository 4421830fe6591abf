/*
 * Converts GDK monitor data, given in logical pixels, into detail::Monitor records in physical
 * pixels, and finds the monitor that holds a physical point. describe_monitor reads a monitor's
 * geometry and work area and converts both with that monitor's own scale factor; display_monitors
 * builds one record per monitor, and monitor_at searches them.
 */
#include "monitors.hpp"

#include "scale.hpp"

namespace framework::gtk {

detail::Monitor describe_monitor(GdkMonitor* monitor) {
  // Each monitor uses its own factor, so mixed-scale setups convert per monitor.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  detail::Monitor described;
  // The name stays unset when GDK knows no model.
  if (const char* model = gdk_monitor_get_model(monitor)) described.name = model;
  described.position = {to_physical(area.x, scale), to_physical(area.y, scale)};
  described.size = {to_physical_length(area.width, scale), to_physical_length(area.height, scale)};
  described.scale_factor = scale;
  described.work_area_position = {to_physical(work.x, scale), to_physical(work.y, scale)};
  described.work_area_size = {to_physical_length(work.width, scale),
                              to_physical_length(work.height, scale)};
  return described;
}

std::vector<detail::Monitor> display_monitors(GdkDisplay* display) {
  std::vector<detail::Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      monitors.push_back(describe_monitor(monitor));
  return monitors;
}

std::optional<detail::Monitor> monitor_at(GdkDisplay* display, PhysicalPosition point) {
  for (const detail::Monitor& monitor : display_monitors(display)) {
    // Differences are taken in 64 bits, so large coordinates cannot overflow.
    const std::int64_t x = point.x - static_cast<std::int64_t>(monitor.position.x);
    const std::int64_t y = point.y - static_cast<std::int64_t>(monitor.position.y);
    // Half-open bounds: on a monitor at x 0 with width 1920, x 1920 lies outside it. The first
    // monitor that matches is returned.
    if (x >= 0 && y >= 0 && x < monitor.size.width && y < monitor.size.height) return monitor;
  }
  return std::nullopt;
}

}  // namespace framework::gtk
