#include "framework/page_api.hpp"

#include <array>

#include "framework_js.hpp"

namespace framework {

std::span<const std::string_view> page_api_scripts() {
  static const std::array scripts{js::page_api};
  return scripts;
}

}  // namespace framework
