#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::detail {

// Converts a page's shortcut ("CmdOrCtrl+Shift+S": modifiers and one key joined by '+', any
// case) into GTK's accelerator syntax ("<Control><Shift>s"). On this platform "CmdOrCtrl" is
// Control and "Cmd" (or "Super", "Meta") is the Super key. The error names the part it cannot
// read.
Result<std::string> gtk_accelerator(std::string_view shortcut);

}  // namespace framework::detail
