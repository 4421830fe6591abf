#pragma once

#include <span>
#include <string_view>

namespace framework {

// The page API scripts: the core bundle first, then one part per plug-in that has one. They
// define `window.__TINDRA__` on top of the bridge.
std::span<const std::string_view> page_api_scripts();

}  // namespace framework
