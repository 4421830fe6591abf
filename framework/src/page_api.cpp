/*
 * Returns the seven page API scripts, core first, from a static array built on first call; the
 * span stays valid afterwards.
 */
#include "framework/page_api.hpp"

#include <array>

#include "framework_js.hpp"

namespace framework {

std::span<const std::string_view> page_api_scripts() {
  static const std::array scripts{js::page_api_core, js::page_api_dialog, js::page_api_fs,
                                  js::page_api_http, js::page_api_os,     js::page_api_process,
                                  js::page_api_store};
  return scripts;
}

}  // namespace framework
