#pragma once

// The platform's part of a tray icon. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../../../src/menus/menu_tree.hpp"
#include "framework/app.hpp"

namespace framework::detail {

enum class MouseButton { left, right, middle };

// A press or release on the icon, in physical screen pixels.
struct TrayClick {
  MouseButton button = MouseButton::left;
  bool pressed = true;
  PhysicalPosition position;
  PhysicalPosition icon_position;
  PhysicalSize icon_size;
};

class NativeTrayIcon {
 public:
  virtual ~NativeTrayIcon() = default;
  // Null shows no image.
  virtual Result<void> set_icon(std::shared_ptr<const RgbaImage> icon) = 0;
  // Null leaves the icon without a menu.
  virtual void set_menu(std::shared_ptr<MenuNode> menu) = 0;
  virtual void set_tooltip(std::optional<std::string> tooltip) = 0;
  virtual void set_title(std::optional<std::string> title) = 0;
  virtual void set_visible(bool visible) = 0;
  // Where image files for tray hosts go; the current image moves there.
  virtual Result<void> set_temp_dir(std::filesystem::path folder) = 0;
  virtual void set_show_menu_on_left_click(bool show) = 0;
};

struct TrayIconSettings {
  std::filesystem::path temp_dir;
  std::function<void(const TrayClick&)> on_click;
};

// A tray icon, shown once the desktop has a tray host, whenever that host starts.
Result<std::unique_ptr<NativeTrayIcon>> create_native_tray_icon(App app, TrayIconSettings settings);

}  // namespace framework::detail
